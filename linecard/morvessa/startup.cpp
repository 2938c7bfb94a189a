// lc-morv's start-up: registration, chassis, serial port and module socket.
#include "startup.h"

#include <termios.h>

#include <cerrno>
#include <cstdio>

#include "lc.h"
#include "msg/msgq.h"
#include "platform/exit.h"
#include "platform/log.h"
#include "platform/thread.h"

namespace {

void startSerial(int bit) {
    unsigned speed;
    if (bit == SYSTEM_COMPAT_SOLO || bit == SYSTEM_COMPAT_MORVESSA) {
        std::printf("Setting IPC to 19200\n");
        speed = B19200;
    } else if (bit == SYSTEM_COMPAT_ONDESSA) {
        std::printf("Setting IPC to 57600\n");
        speed = B57600;
    } else {
        return;
    }
    std::fflush(stdout);
    if (setupMicroComm(speed) != 0) {
        std::perror("setupMicroComm() failed");
        plat::endProcess(-1);
    }
}

}  // namespace

int lcMorvStartup(int argc, char** argv) {
    (void)argv;
    if (argc != 2) return 1;
    plat::logOpen("lc-morv");
    lcStartUp();
    int bit = chassis_init();
    startSerial(bit);

    // Bound before the first request, so that none finds the link closed.
    socket_fd = open_socket(kModClientPath);
    if (socket_fd < 0) return 1;
    lcStartFill();

    ZVrecvFlush();
    // Without the supervision thread the daemon still answers requests: it
    // carries on.
    if (int rc = plat::startThread(aliveKickerThread, nullptr); rc != 0) {
        errno = rc;  // perror tells the start's own error
        std::perror("kick off alive thread failed");
    }
    lc_vrn_init();
    plat::logMsg(LOG_INFO, "lc-morv started");
    return 0;
}
