// The real-time clock and the watchdog: thin wrappers over "/dev/rtc0" and
// "/dev/watchdog1" (through the platform layer), and the setting of the
// system clock from an RTC time. Every failure logs one line at error
// level.
#pragma once

#include <linux/rtc.h>

// The RTC descriptor while a call has it open, -1 otherwise.
extern int rtcDev_fd;

// Opens the RTC into rtcDev_fd and returns it; -1 ("Failed to open rtc").
int rtcDevInit();
// Closes rtcDev_fd for a descriptor >= 0 and returns 0; -1 ("RTC FD fault")
// for a negative one.
int rtcDevClose(int fd);

// Read and set the RTC; the handle (rtcInit) only refuses a negative value.
// The device is opened anew for each call. 0, or -1.
int rtcRdClock(int handle, struct rtc_time* tm);
int rtcSetClock(int handle, const struct rtc_time* tm);

// Sets the system clock from an RTC time taken as local time with daylight
// saving off; 0, or -1 when the time cannot be converted or set.
int syncDate(const struct rtc_time* tm);

// Opens and starts the watchdog: the descriptor, or -1 ("Failed to open
// watchdog").
int wdInit();
// One keep-alive: 0, or -1 ("Keep alive" when the request fails; nothing
// logged for a negative descriptor).
int wdPulseWDI(int fd);
// Stops the watchdog and closes it: 0, or -1 ("Watchdog FD fault") for a
// negative descriptor.
int wdClose(int fd);
// The time-out in seconds, or -1 ("WDT gettimeout").
int wdgettimeout(int fd);
// Sets the time-out: 0, or -1 ("WDT settimeout").
int wdsettimeout(int fd, int seconds);
