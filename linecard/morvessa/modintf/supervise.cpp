// The supervision thread: a first inventory of the slots, then one pass
// every 10 s, the period measured on the steady clock.
#include "lc.h"
#include "platform/clock.h"

namespace {
constexpr int64_t kCyclePeriodMs = 10000;
}

void lcSuperviseCycle() {
    // Presence, handshake, alarm service of each slot, then the power
    // supplies and the fan: the slot supervision fills this pass.
}

void* aliveKickerThread(void*) {
    lcDetectCards();
    int64_t next = plat::monotonicMs();
    for (;;) {
        next += kCyclePeriodMs;
        int64_t left = next - plat::monotonicMs();
        if (left > 0) plat::sleepMs(left);
        lcSuperviseCycle();
    }
    return nullptr;
}
