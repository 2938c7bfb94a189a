// The real-time clock: each call opens the device, makes one request and
// closes it again.
#include "device/rtc.h"

#include <unistd.h>

#include <ctime>

#include "platform/log.h"
#include "platform/rtc.h"
#include "platform/wallclock.h"

int rtcDev_fd = -1;

int rtcDevInit() {
    rtcDev_fd = plat::rtcOpen();
    if (rtcDev_fd < 0) plat::logMsg(LOG_ERR, "Failed to open rtc\n");
    return rtcDev_fd;
}

int rtcDevClose(int fd) {
    if (fd < 0) {
        plat::logMsg(LOG_ERR, "RTC FD fault\n");
        return -1;
    }
    ::close(rtcDev_fd);
    rtcDev_fd = -1;
    return 0;
}

namespace {

// One request on a freshly opened device. When the open fails the request
// still goes to descriptor -1 and fails, so both failures are logged, and
// the close then logs the bad descriptor.
int rtcRequest(unsigned long request, rtc_time* tm, const char* failure) {
    rtcDevInit();
    int rc = plat::rtcIoctl(rtcDev_fd, request, tm);
    if (rc != 0) plat::logMsg(LOG_ERR, "%s", failure);
    rtcDevClose(rtcDev_fd);
    return rc != 0 ? -1 : 0;
}

}  // namespace

int rtcRdClock(int handle, struct rtc_time* tm) {
    if (handle < 0) return -1;
    return rtcRequest(RTC_RD_TIME, tm, "RTC_RD_TIME\n");
}

int rtcSetClock(int handle, const struct rtc_time* tm) {
    if (handle < 0 || !tm) return -1;
    rtc_time copy = *tm;  // the record is stored unchanged
    return rtcRequest(RTC_SET_TIME, &copy, "RTC_SET_TIME\n");
}

int syncDate(const struct rtc_time* tm) {
    if (!tm) return -1;
    std::tm cal{};
    cal.tm_sec = tm->tm_sec;
    cal.tm_min = tm->tm_min;
    cal.tm_hour = tm->tm_hour;
    cal.tm_mday = tm->tm_mday;
    cal.tm_mon = tm->tm_mon;
    cal.tm_year = tm->tm_year;
    cal.tm_wday = tm->tm_wday;
    cal.tm_yday = tm->tm_yday;
    cal.tm_isdst = 0;  // the RTC's local time, daylight saving off
    const time_t t = std::mktime(&cal);
    if (t == time_t(-1)) return -1;
    // A time before 1970 or past the clock's range is refused by the
    // setting and leaves the clock as it was.
    return plat::setWallTime(timespec{t, 0}) == 0 ? 0 : -1;
}
