// The chassis description in force.
#include "chassis.h"

#include "device/sysdb.h"
#include "pagewriters.h"

namespace {

// Adapts the writer table's argument order to the page function's and supplies the global
// http_sysinfo, which the table's signature does not carry.
int statusAlarm(AttrCliTable* table, int count, int status, UserEntry* user) {
    return http_genSysStatusAlarmPage(&http_sysinfo, status, table, count, user);
}

int statusAlarmContents(AttrCliTable* table, int count, int status, UserEntry* user) {
    return http_genSysStatusAlarmiFramePage(&http_sysinfo, status, table, count, user);
}

}  // namespace

HttpPageWriters http_systemPageWriters() {
    HttpPageWriters w{};
    w.gateway = http_genSysGatewayPage;
    w.gatewayContents = http_genSysGatewayiFramePage;
    w.sysCommand = http_genSysCommandPage;
    w.statusAlarm = statusAlarm;
    w.statusAlarmContents = statusAlarmContents;
    return w;
}

HttpChassis& http_chassis() {
    // Built on the first call, so it serves until http_setChassis assigns over it; references
    // handed out earlier then see the new contents.
    static HttpChassis c = http_multiSlotChassis(SYSTEM_COMPAT_MORVESSA, 1);
    return c;
}

void http_setChassis(const HttpChassis& c) {
    // The two globals must follow the chassis: the card cache sizes its local copy from
    // max_num_slots, so a changed count makes its next use start from a zeroed copy.
    http_chassis() = c;
    system_compat = c.compat;
    max_num_slots = c.slots;
}

HttpPageWriters& http_pages() {
    return http_chassis().pages;
}
