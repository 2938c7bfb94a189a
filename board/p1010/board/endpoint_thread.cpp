// The thread that serves the datagram endpoint: receive steps on channel 7,
// each waiting at most 200 us for a datagram.
#include "board.h"
#include "modmsg/frame_io.h"
#include "platform/log.h"

void* IPC_AliveThread(void*) {
    plat::logMsg(LOG_INFO, "%s started", "IPC_AliveThread");
    for (;;) msg_RxProc(kMsgChanEndpoint);
    return nullptr;
}
