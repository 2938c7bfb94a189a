// The receive thread and the short page-refresh threads.
#include <memory>
#include <mutex>

#include "chassis.h"
#include "httpd.h"
#include "msg/msgq.h"
#include "msg/resptable.h"
#include "pagewriters.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace {

constexpr int64_t kRecvRetryMs = 100;

// Taken without waiting by the refresh threads: a second one skips the
// slot pages instead of queueing.
std::mutex slotLock;

// Type 255 is what a slot carries until the monitor has seen it, so a refresh that runs before the
// first scan skips it; 254 counts as no card too.
bool isCardPresent(int slot) {
    uint32_t type = http_slotCardType(slot);
    return type != 255 && type != 254;
}

}  // namespace

void* http_EventThread(void*) {
    for (;;) {
        CommMsg* m = ZVrecv(0);
        if (!m) {
            plat::sleepMs(kRecvRetryMs);  // the queue failed: do not spin on it
            continue;
        }
        if (m->type == MSG_TYPE_NOTIFY) continue;  // the web server shows no notifications
        // A reply that finds no room in the table is dropped with a warning, and the loop goes on
        // receiving.
        if (insertMsgToQue(m) != 0) plat::logMsg(LOG_WARNING, "response table full, reply lost\n");
    }
    return nullptr;
}

// Owns its argument, which must come from new: the unique_ptr frees it on every return, the early
// ones included.
void* http_slotThread(void* p) {
    std::unique_ptr<HttpThreadArg> arg(static_cast<HttpThreadArg*>(p));
    if (max_num_slots <= 1) return nullptr;
    std::unique_lock<std::mutex> held(slotLock, std::try_to_lock);
    if (!held) return nullptr;
    for (int slot = 1; slot <= max_num_slots; slot++)
        if (isCardPresent(slot))
            http_runWriter(http_pages().slotContents, &http_sysinfo, slot, &arg->user);
    return nullptr;
}

void* http_loginThread(void* p) {
    std::unique_ptr<HttpThreadArg> arg(static_cast<HttpThreadArg*>(p));
    HttpPageWriters& w = http_pages();
    if (http_chassis().slotPages) {
        std::unique_lock<std::mutex> held(slotLock, std::try_to_lock);
        if (held) {
            for (int slot = 1; slot <= max_num_slots; slot++) {
                // Unlike http_slotThread, this runs the writer for every slot, whether or not a
                // card is present.
                http_runWriter(w.slotContents, &http_sysinfo, slot, &arg->user);
                const uint32_t type = http_slotCardType(slot);
                const int last = http_carrierLastHubOf(type, slot);
                // A first hub below 1 means no hub pages for the slot; hubs 3 to 4 give two pages.
                for (int hub = http_carrierHubOf(type, slot); hub >= 1 && hub <= last; hub++)
                    http_runWriter(w.vornContents, &http_sysinfo, hub, &arg->user);
            }
        }
    }
    // Outside the slotLock block, so the command page is written even when another refresh thread
    // holds the lock and the slot pages were skipped.
    http_runWriter(w.sysCommand, arg->table, arg->table->count, &arg->user);
    return nullptr;
}
