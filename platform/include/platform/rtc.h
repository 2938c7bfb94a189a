// The real-time clock device "/dev/rtc0": the board's RTC, or under a root
// the RTC that boardsim plays (an offset from the host clock, kept across
// restarts). In a build without the board back ends and without a root the
// device is refused (ENODEV), so the host's RTC is never opened.
#pragma once

#include <linux/rtc.h>

#include <cstddef>

namespace plat {

inline constexpr const char* kRtcDevice = "/dev/rtc0";

// Opens the RTC read-write; the descriptor (closed with close()), or -1
// with errno.
int rtcOpen();

// RTC_RD_TIME or RTC_SET_TIME on a descriptor of rtcOpen(); 0, or -1 with
// errno (EBADF for a negative descriptor, EINVAL for a refused time).
int rtcIoctl(int fd, unsigned long request, rtc_time* tm);

// The RTC driver's own request for its name (a read into a text buffer).
inline constexpr unsigned long kRtcDriverNameRequest = 0x4001701D;

// The driver's name on a descriptor of rtcOpen(), always terminated: 0, or
// -1 with errno (ENOTTY where the driver knows no such request, as the
// simulated RTC).
int rtcDriverName(int fd, char* name, size_t size);

// True when the kernel takes the record for RTC_SET_TIME: year from 1970,
// month 0-11, a day of that month, hour 0-23, minute and second 0-59.
bool rtcTimeValid(const rtc_time& tm);

}  // namespace plat
