// Board back end of the i2c buses: the i2c-dev nodes.
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>

#include "../board.h"

namespace plat::board {

int i2cOpen(const char* path) {
    return ::open(path, O_RDWR | O_CLOEXEC);
}

int i2cSetSlave(int fd, int addr) {
    return ::ioctl(fd, I2C_SLAVE, (unsigned long)addr) < 0 ? -1 : 0;
}

}  // namespace plat::board
