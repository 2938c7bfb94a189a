// Module serial port "/dev/tts/1": set up raw at a given speed at start,
// and the writer of whole frames to it.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "lccore.h"
#include "platform/log.h"
#include "platform/root.h"
#include "platform/uart.h"

int uCfd = -1;

int setupMicroComm(unsigned speed) {
    if (uCfd == -1) {
        std::string p = plat::rootPath(kMicroPortPath);
        int fd = ::open(p.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            std::perror(kMicroPortPath);
            return -1;
        }
        uCfd = fd;  // opened once, held for the life of the process
    }
    termios tio{};
    if (::tcgetattr(uCfd, &tio) != 0) {
        std::perror(kMicroPortPath);
        return -1;
    }
    tio.c_iflag = IGNPAR;
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    tio.c_cflag = speed | CS8 | CREAD | CLOCAL;
    for (cc_t& c : tio.c_cc) c = 0;
    tio.c_cc[VEOF] = 4;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::tcflush(uCfd, TCIFLUSH) != 0 || ::tcsetattr(uCfd, TCSANOW, &tio) != 0) {
        std::perror(kMicroPortPath);
        return -1;
    }
    plat::uartStart(uCfd);  // the driver's answer is not looked at
    return 0;
}

namespace lc {

int msg_sendBlock(const _MsgBuf* frame, int count) {
    if (!frame) return -1;
    ssize_t n = ::write(uCfd, frame->bytes(), uint16_t(count));
    if (n < 0) plat::logMsg(LOG_ERR, "write uCfd, errno %d", errno);
    return int(n);
}

}  // namespace lc
