// The watchdog thread: starts the watchdog and kicks it every second, so a
// long command of the main loop never lets it expire.
#include <cstdio>

#include "device/rtc.h"
#include "platform/clock.h"
#include "server.h"

std::atomic<int> running_watchdog{1};

void* wd_thread(void*) {
    int fd = wdInit();
    if (fd == -1) {
        // The board then runs without a watchdog.
        std::perror("failed to open watchdog device, bail out");
        return nullptr;
    }
    // Kicks on a fixed period of the steady clock: a slow kick does not
    // push the later ones back.
    plat::Periodic period(kWatchdogKickMs);
    while (running_watchdog.load() != 0) {
        if (wdPulseWDI(fd) != 0) {
            // The started watchdog expires and restarts the board.
            std::perror("failed to pulse watchdog device");
            return nullptr;
        }
        period.wait();
    }
    return nullptr;
}
