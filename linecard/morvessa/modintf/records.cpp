// The records' lock: the request loop and the supervision thread both work
// on the slot records, the supply and fan states and the versions told to
// the modules. Each holds the lock while it works on them and lets go of it
// across every module exchange and every wait, so neither waits for the
// other's exchange (the link itself is only tried, as before).
#include <mutex>

#include "lc.h"

namespace {

std::mutex recordsLock;
thread_local bool held = false;  // this thread holds recordsLock

}  // namespace

LcRecordsHeld::LcRecordsHeld() : outer_(!held) {
    if (!outer_) return;
    recordsLock.lock();
    held = true;
}

LcRecordsHeld::~LcRecordsHeld() {
    if (!outer_) return;
    held = false;
    recordsLock.unlock();
}

LcRecordsReleased::LcRecordsReleased() : released_(held) {
    if (!released_) return;
    held = false;
    recordsLock.unlock();
}

LcRecordsReleased::~LcRecordsReleased() {
    if (!released_) return;
    recordsLock.lock();
    held = true;
}
