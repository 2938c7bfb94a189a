// lc-solo: the line-card daemon of the single-unit chassis. Registers with
// the server, opens the module serial port and answers every forwarded
// attribute request from its attribute table; its supervision thread looks
// after the unit's one module.
#include <termios.h>

#include <cerrno>
#include <cstdio>

#include "lcsolo.h"
#include "msg/msgq.h"
#include "platform/exit.h"
#include "platform/log.h"
#include "platform/thread.h"

int main(int argc, char** argv) {
    (void)argv;
    if (argc != 2) return 1;
    plat::logOpen("lc-solo");
    lcStartUp();
    chassis_init();
    std::printf("Setting IPC to 19200\n");
    std::fflush(stdout);
    if (setupMicroComm(B19200) != 0) {
        std::perror("setupMicroComm() failed");
        plat::endProcess(-1);
    }
    ZVrecvFlush();
    // Without supervision the module would never count as alive and every
    // answer would be "NA" for good.
    if (int rc = plat::startThread(aliveKickerThread, nullptr); rc != 0) {
        errno = rc;  // perror tells the start's own error
        std::perror("kick off alive thread failed");
        plat::logMsg(LOG_ERR, "kick off alive thread failed");
        return 1;
    }
    plat::logMsg(LOG_INFO, "lc-solo started");
    lcServeRequests(soloDispatch);
}
