// The watchdog: the caller owns the descriptor that wdInit returns.
#include "platform/watchdog.h"

#include <linux/watchdog.h>
#include <unistd.h>

#include "device/rtc.h"
#include "platform/log.h"

int wdInit() {
    int fd = plat::watchdogOpen();
    if (fd >= 0 && plat::watchdogIoctl(fd, plat::kWatchdogStart, nullptr) != 0) {
        // A watchdog that cannot be started is as good as none.
        ::close(fd);
        // From here a failed start is logged and returned like a failed open.
        fd = -1;
    }
    if (fd < 0) plat::logMsg(LOG_ERR, "Failed to open watchdog\n");
    return fd;
}

int wdPulseWDI(int fd) {
    if (fd < 0) return -1;
    if (plat::watchdogIoctl(fd, WDIOC_KEEPALIVE, nullptr) != 0) {
        plat::logMsg(LOG_ERR, "Keep alive\n");
        return -1;
    }
    return 0;
}

int wdClose(int fd) {
    if (fd < 0) {
        plat::logMsg(LOG_ERR, "Watchdog FD fault\n");
        return -1;
    }
    // The stop has to go out while the descriptor is still open. Its result is not looked at, so
    // the descriptor is closed even when the stop fails.
    plat::watchdogIoctl(fd, plat::kWatchdogStop, nullptr);
    ::close(fd);
    return 0;
}

// The result is either a number of seconds or -1, so a caller must check the sign before using it.
int wdgettimeout(int fd) {
    if (fd < 0) return -1;
    int seconds = 0;
    if (plat::watchdogIoctl(fd, WDIOC_GETTIMEOUT, &seconds) != 0) {
        plat::logMsg(LOG_ERR, "WDT gettimeout\n");
        return -1;
    }
    return seconds;
}

// The driver may settle on another value and writes it into seconds, which is a local copy here;
// wdgettimeout tells the value in force.
int wdsettimeout(int fd, int seconds) {
    if (fd < 0) return -1;
    if (plat::watchdogIoctl(fd, WDIOC_SETTIMEOUT, &seconds) != 0) {
        plat::logMsg(LOG_ERR, "WDT settimeout\n");
        return -1;
    }
    return 0;
}
