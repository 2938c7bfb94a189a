// Board back end of the EEPROM write device: the loaded driver's node.
#include <fcntl.h>
#include <sys/ioctl.h>

#include "../board.h"

namespace plat::board {

int eeburnOpen() {
    return ::open(EEBURN_DEVICE, O_WRONLY | O_SYNC | O_CLOEXEC);
}

int eeburnIoctl(int fd, unsigned long request, EepromIoReq* req) {
    return ::ioctl(fd, request, req);
}

}  // namespace plat::board
