// The system clock from the RTC at start: the RTC's local time with
// daylight saving left to the time zone rules.
#include <ctime>

#include "device/eeprom.h"
#include "device/rtc.h"
#include "platform/wallclock.h"
#include "server.h"

int sys_SetDate() {
    if (dev == -1) dev = rtcInit();
    if (dev < 0) return dev;
    rtc_time rtc;
    int rc = rtcRdClock(dev, &rtc);
    if (rc != 0) return rc;
    std::tm cal{};
    cal.tm_sec = rtc.tm_sec;
    cal.tm_min = rtc.tm_min;
    cal.tm_hour = rtc.tm_hour;
    cal.tm_mday = rtc.tm_mday;
    cal.tm_mon = rtc.tm_mon;
    cal.tm_year = rtc.tm_year;
    cal.tm_isdst = -1;  // decided by the zone's rules
    const time_t t = std::mktime(&cal);
    if (t == time_t(-1)) return -1;
    return plat::setWallTime(timespec{t, 0});
}
