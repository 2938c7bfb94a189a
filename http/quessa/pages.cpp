// The multi-slot chassis: its page writers, in the table through which the
// start-up, the slot monitor, the request server and the refresh threads
// call them, its card value cache and its command routing.
#include "cardcache.h"
#include "chassis.h"
#include "httpd.h"
#include "pagewriters.h"

namespace {

constexpr int kHubBits = 4;  // the system bits of a request to a hub

// A hub's values are not in the card value cache of a chassis that carries
// the hub; the hub chassis itself caches its own.
int cachedValue(const AttrCli* row, int slot, int system, char* buf, size_t size) {
    if (system_compat != SYSTEM_COMPAT_VORN && (system & 0xf) == kHubBits) return -1;
    return get_shm_value(row, slot, buf, size);
}

int32_t evalSlotAlarm(int slot) {
    return http_evalSlotAlarm(&http_sysinfo, slot);
}

void vornInit() {
    http_vorn_init();
}

void clearCardCache(int slot) {
    http_shmClearSlot(slot);
}

HttpPageWriters allWriters() {
    HttpPageWriters w = http_systemPageWriters();
    w.slot = http_genSlotPage;
    w.slotContents = http_genSlotiFramePage;
    w.vornContents = http_genVORNiFramePage;
    w.vornSlotContents = http_genVORNSlotiFramePage;
    w.vornInit = vornInit;
    w.evalSlotAlarm = evalSlotAlarm;
    w.shmStoreValue = http_shmStoreValue;
    w.shmTouchSlot = http_shmTouchSlot;
    w.clearCardCache = clearCardCache;
    return w;
}

}  // namespace

HttpChassis http_multiSlotChassis(uint32_t compat, int slots) {
    HttpChassis c{};
    c.program = "http-morv";
    c.compat = compat;
    c.slots = slots;
    c.slotPages = true;
    c.hubPages = compat != SYSTEM_COMPAT_VORN;  // hub pages on the carrier chassis only
    c.refreshThreads = true;
    c.pages = allWriters();
    c.cachedValue = cachedValue;
    c.routeCommand = http_routeSlotCommand;
    return c;
}
