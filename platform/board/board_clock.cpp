// The board's clock devices: the Linux RTC and watchdog nodes and
// clock_settime.
#include <fcntl.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "../board.h"
#include "platform/rtc.h"
#include "platform/watchdog.h"

namespace plat::board {

int rtcOpen() {
    return ::open(kRtcDevice, O_RDWR | O_CLOEXEC);
}

int rtcIoctl(int fd, unsigned long request, void* arg) {
    return ::ioctl(fd, request, arg);
}

int watchdogOpen() {
    return ::open(kWatchdogDevice, O_RDWR | O_CLOEXEC);
}

int watchdogIoctl(int fd, unsigned long request, void* arg) {
    return ::ioctl(fd, request, arg);
}

int setRealtime(const timespec& ts) {
    return ::clock_settime(CLOCK_REALTIME, &ts);
}

}  // namespace plat::board
