// Board back end of the module serial port's UART driver requests.
#include <sys/ioctl.h>

#include "../board.h"

namespace plat::board {

int uartIoctl(int fd, unsigned long request, void* arg) {
    // The start request takes the number 0, the receive requests a buffer.
    if (!arg) return ::ioctl(fd, request, 0UL) < 0 ? -1 : 0;
    return ::ioctl(fd, request, arg) < 0 ? -1 : 0;
}

}  // namespace plat::board
