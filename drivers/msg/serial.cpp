// Serial report link "/dev/ttyS1" (channel 1): send only.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "modmsg/channels.h"
#include "platform/clock.h"
#include "platform/fd.h"
#include "platform/root.h"

namespace {

plat::Fd& serial_fd = *new plat::Fd;  // never destroyed: threads may still use it at exit

constexpr unsigned long kAfterBlockUs = 2500;
constexpr int64_t kClearPauseMs = 2000;

int clearBuffers() {
    plat::sleepMs(kClearPauseMs);
    if (serial_fd) tcflush(serial_fd.get(), TCIOFLUSH);
    return 0;
}

}  // namespace

int set_interface_attribs(int fd, int speed, int parity) {
    struct termios tty;
    if (tcgetattr(fd, &tty) != 0) return -1;
    cfsetospeed(&tty, speed_t(speed));
    cfsetispeed(&tty, speed_t(speed));
    tty.c_cflag = (tty.c_cflag & ~CSIZE) | CS8;
    tty.c_cflag |= CLOCAL | CREAD;
    tty.c_cflag &= ~(PARENB | PARODD);
    tty.c_cflag |= tcflag_t(parity);
    tty.c_cflag &= ~CSTOPB;
    tty.c_cflag &= ~CRTSCTS;
    tty.c_iflag &= ~IGNBRK;
    tty.c_iflag &= ~(IXON | IXOFF | IXANY);
    tty.c_lflag = 0;
    tty.c_oflag = 0;
    // Reads return what is there at once, or after half a second.
    tty.c_cc[VMIN] = 0;
    tty.c_cc[VTIME] = 5;
    if (tcsetattr(fd, TCSANOW, &tty) != 0) return -1;
    return 0;
}

int serial_init(const char* path) {
    int fd = open(plat::rootPath(path).c_str(), O_RDWR | O_NOCTTY | O_SYNC | O_CLOEXEC);
    // A failed open leaves no link: later sends fail.
    serial_fd.reset(fd < 0 ? -1 : fd);
    if (fd < 0) return fd;
    return set_interface_attribs(fd, B57600, 0);
}

int AS1_Init() {
    return serial_init(kSerialPath);
}

int AS1_SendBlock(const uint8_t* buffer, uint16_t length, int* sent) {
    // Without a device the write fails; its result is reported in sent.
    ssize_t n = write(serial_fd.get(), buffer, length);
    zelv_uc_usleep(kAfterBlockUs);
    if (sent) *sent = int(n);
    return 0;
}

int AS1_ClearRxBuf() {
    return clearBuffers();
}

int AS1_ClearTxBuf() {
    return clearBuffers();
}
