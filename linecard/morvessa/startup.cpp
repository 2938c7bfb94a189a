// lc-morv's start-up: registration, chassis, serial port and module socket.
#include "startup.h"

#include <pthread.h>
#include <termios.h>

#include <cstdio>
#include <cstdlib>

#include "lc.h"
#include "msg/msgq.h"
#include "platform/log.h"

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
        std::exit(-1);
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
    pthread_t kicker;
    if (pthread_create(&kicker, nullptr, aliveKickerThread, nullptr) != 0)
        std::perror("kick off alive thread failed");
    lc_vrn_init();
    plat::logMsg(LOG_INFO, "lc-morv started");
    return 0;
}
