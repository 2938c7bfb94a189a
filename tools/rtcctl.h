// rtcctl: shows the real-time clock and the board version, copies the RTC
// time into the system clock, or sets both clocks from a date and time.
//
//   rtcctl                          show
//   rtcctl sync                     system clock from the RTC
//   rtcctl set MM/DD/YYYY hh:mm:ss  system clock, then the RTC
#pragma once

#include <linux/rtc.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The clocks and probes rtcctl reaches; the unit tests' fakes replace it.
struct RtcctlOps {
    int (*readRtc)(rtc_time* tm);                // 0, or -1
    int (*writeRtc)(const rtc_time* tm);         // 0, or -1
    int (*setSystem)(const rtc_time* tm);        // 0, or -1 with errno
    int (*boardVersion)(uint8_t* version);       // 0, or -1
    int (*driverName)(char* name, size_t size);  // 0, or -1
};
extern const RtcctlOps kRtcctlSystem;

void printHelp(FILE* out);

// The whole run, its messages on out: the exit status.
int rtcctl_run(int argc, char** argv, const RtcctlOps& ops, FILE* out);
