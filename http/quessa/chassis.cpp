// The chassis description in force.
#include "chassis.h"

#include "device/sysdb.h"

HttpChassis& http_chassis() {
    static HttpChassis c = http_multiSlotChassis(SYSTEM_COMPAT_MORVESSA, 1);
    return c;
}

void http_setChassis(const HttpChassis& c) {
    http_chassis() = c;
    system_compat = c.compat;
    max_num_slots = c.slots;
}

HttpPageWriters& http_pages() {
    return http_chassis().pages;
}
