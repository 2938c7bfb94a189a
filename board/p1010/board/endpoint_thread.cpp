// The thread that serves the datagram endpoint: it blocks until a datagram
// waits (no time-out, no lock held), then runs channel 7's receive step.
#include "board.h"
#include "modmsg/channels.h"
#include "platform/log.h"

void* IPC_AliveThread(void*) {
    plat::logMsg(LOG_INFO, "%s started", "IPC_AliveThread");
    while (AS99_ServeStep() == kMsgOk) {
    }
    plat::logMsg(LOG_ERR, "%s: the endpoint is gone", "IPC_AliveThread");
    return nullptr;
}
