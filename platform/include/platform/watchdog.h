// The watchdog device "/dev/watchdog1": the board's watchdog, or under a
// root the watchdog that boardsim plays (it journals every request and
// reports "watchdog expired" when its time-out lapses). In a build without
// the board back ends and without a root the device is refused (ENODEV),
// so the host's watchdog is never armed.
#pragma once

namespace plat {

inline constexpr const char* kWatchdogDevice = "/dev/watchdog1";

// The driver's own request numbers: stop and start the watchdog
// (argument 0).
inline constexpr unsigned long kWatchdogStop = 1;
inline constexpr unsigned long kWatchdogStart = 2;

// Opens the watchdog read-write; the descriptor (closed with close()), or
// -1 with errno.
int watchdogOpen();

// One request: kWatchdogStart, kWatchdogStop or WDIOC_KEEPALIVE with a null
// argument (argument 0), WDIOC_GETTIMEOUT or WDIOC_SETTIMEOUT with the
// seconds; 0, or -1 with errno.
int watchdogIoctl(int fd, unsigned long request, int* arg);

}  // namespace plat
