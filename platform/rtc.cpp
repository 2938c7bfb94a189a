/*
 * Opens, reads, sets and validates the real-time clock. On a board the calls pass through; under a
 * root the descriptor comes from sim_device::open and an ioctl becomes a request whose arguments
 * are 32-bit words. Null pointers and negative descriptors are refused with errno before either
 * back end is reached.
 */
#include "platform/rtc.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "board.h"
#include "platform/root.h"
#include "platform/sim_device.h"

namespace plat {

namespace {

// The word order is shared with unpack and with the peer that answers, so the two functions must
// change together.
void pack(const rtc_time& tm, int32_t (&a)[sim_device::kArgWords]) {
    const int fields[sim_device::kArgWords] = {tm.tm_sec,  tm.tm_min,  tm.tm_hour,
                                               tm.tm_mday, tm.tm_mon,  tm.tm_year,
                                               tm.tm_wday, tm.tm_yday, tm.tm_isdst};
    for (int i = 0; i < sim_device::kArgWords; ++i) a[i] = fields[i];
}

void unpack(const int32_t (&a)[sim_device::kArgWords], rtc_time& tm) {
    tm = rtc_time{a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]};
}

bool leapYear(long year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

int rtcOpen() {
    return simulated() ? sim_device::open(kRtcDevice) : board::rtcOpen();
}

int rtcIoctl(int fd, unsigned long request, rtc_time* tm) {
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    if (!tm) {
        errno = EFAULT;
        return -1;
    }
    if (!simulated()) return board::rtcIoctl(fd, request, tm);
    if (request != RTC_RD_TIME && request != RTC_SET_TIME) {
        errno = ENOTTY;
        return -1;
    }
    int32_t a[sim_device::kArgWords];
    pack(*tm, a);
    if (sim_device::request(fd, uint32_t(request), a) != 0) return -1;
    // After RTC_SET_TIME the caller's time is left as it was.
    if (request == RTC_RD_TIME) unpack(a, *tm);
    return 0;
}

int rtcDriverName(int fd, char* name, size_t size) {
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    if (!name || size == 0) {
        errno = EFAULT;
        return -1;
    }
    if (!simulated()) {
        // The board's driver fills a buffer of its own size: ours is large.
        char text[256] = {};
        if (board::rtcIoctl(fd, kRtcDriverNameRequest, text) != 0) return -1;
        text[sizeof text - 1] = '\0';
        std::snprintf(name, size, "%s", text);
        return 0;
    }
    // The simulated RTC answers what it knows; it carries no text.
    int32_t a[sim_device::kArgWords] = {};
    // A failed request keeps its own errno; a successful one still ends in ENOTTY, as no name can
    // be returned.
    if (sim_device::request(fd, uint32_t(kRtcDriverNameRequest), a) != 0) return -1;
    errno = ENOTTY;
    return -1;
}

bool rtcTimeValid(const rtc_time& tm) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (tm.tm_year < 70 || tm.tm_year > INT_MAX - 1900) return false;
    // The unsigned cast turns negative values into huge ones, so one comparison covers both ends.
    // The month must pass before it indexes kDays.
    if (unsigned(tm.tm_mon) >= 12 || unsigned(tm.tm_hour) >= 24) return false;
    if (unsigned(tm.tm_min) >= 60 || unsigned(tm.tm_sec) >= 60) return false;
    const long year = long(tm.tm_year) + 1900;
    // For February, tm_year 124 is 2024 and gives 29 days, while 200 is 2100 and gives 28.
    const int days = kDays[tm.tm_mon] + (tm.tm_mon == 1 && leapYear(year) ? 1 : 0);
    return tm.tm_mday >= 1 && tm.tm_mday <= days;
}

}  // namespace plat
