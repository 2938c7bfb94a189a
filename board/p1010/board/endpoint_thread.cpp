// The thread that serves the datagram endpoint: it blocks until a datagram
// waits (no time-out, no lock held), then runs channel 7's receive step; the
// process ends when the endpoint is gone.
#include "board.h"
#include "modmsg/channels.h"
#include "platform/log.h"

void* IPC_AliveThread(void*) {
    plat::logMsg(LOG_INFO, "%s started", "IPC_AliveThread");
    AS99_Serve();
}
