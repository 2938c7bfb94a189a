// The page writers of the web server, in the table through which the
// start-up, the slot monitor, the request server and the refresh threads
// call them.
#include "cardcache.h"
#include "httpd.h"
#include "pagewriters.h"

namespace {

int32_t evalSlotAlarm(int slot) {
    return http_evalSlotAlarm(&http_sysinfo, slot);
}

int statusAlarm(AttrCliTable* table, int count, int status, UserEntry* user) {
    return http_genSysStatusAlarmPage(&http_sysinfo, status, table, count, user);
}

int statusAlarmContents(AttrCliTable* table, int count, int status, UserEntry* user) {
    return http_genSysStatusAlarmiFramePage(&http_sysinfo, status, table, count, user);
}

void vornInit() {
    http_vorn_init();
}

void clearCardCache(int slot) {
    http_shmClearSlot(slot);
}

HttpPageWriters allWriters() {
    HttpPageWriters w{};
    w.gateway = http_genSysGatewayPage;
    w.gatewayContents = http_genSysGatewayiFramePage;
    w.sysCommand = http_genSysCommandPage;
    w.statusAlarm = statusAlarm;
    w.statusAlarmContents = statusAlarmContents;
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

HttpPageWriters& http_pages() {
    static HttpPageWriters w = allWriters();
    return w;
}
