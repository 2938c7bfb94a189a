/*
 * Routes watchdog opens and requests to the simulated device or the board driver, as simulated()
 * tells at each call.
 */
#include "platform/watchdog.h"

#include <cerrno>
#include <cstdint>

#include "board.h"
#include "platform/root.h"
#include "platform/sim_device.h"

namespace plat {

int watchdogOpen() {
    return simulated() ? sim_device::open(kWatchdogDevice) : board::watchdogOpen();
}

int watchdogIoctl(int fd, unsigned long request, int* arg) {
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    if (!simulated()) return board::watchdogIoctl(fd, request, arg);
    // The first word carries *arg in and the result back; a null arg sends 0.
    int32_t a[sim_device::kArgWords] = {arg ? *arg : 0};
    if (sim_device::request(fd, uint32_t(request), a) != 0) return -1;
    if (arg) *arg = a[0];
    return 0;
}

}  // namespace plat
