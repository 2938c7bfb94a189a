// Start-up, request loop and reply of the line-card daemons: every
// attribute request the server forwards is answered in its value field
// and sent back with the same id.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "lccore.h"
#include "msg/msgq.h"
#include "msg/resptable.h"
#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/log.h"

namespace {
constexpr int64_t kRecvBackoffMs = 200;
}

void lcStartUp() {
    if (procStorePid("a") != 0) plat::endProcess(1);
    char name[31];
    std::snprintf(name, sizeof name, "adcMod%d", int(getpid()));
    if (ZVclientCommInit(name) != 0) plat::fatalx("Cannot init the receive \n");
    initCommXml(name);
    // Without the link lock every exchange would fail: nothing to run on.
    if (sem_init(&sem_ipc, 0, 1) != 0) {
        std::perror("Failed sem_open");
        plat::logFault(LOG_ERR, "sem_init", __LINE__, errno);
        plat::endProcess(1);
    }
}

void lcReply(const ReqStruct* req) {
    std::lock_guard<std::recursive_mutex> lock(commMutex());
    const char* text = createRequestStr(req);
    if (!text || ZVsend(ZVgetServerKey(), text, 0) != 0)
        plat::logMsg(LOG_WARNING, "%s: reply %d not sent", "processCmd", req->id);
}

void lcProcessText(const char* text, void (*dispatch)(ReqStruct* req)) {
    if (!text) return;
    ReqStruct req{};
    if (parseRequestStr(text, &req) != 0) return;
    dispatch(&req);
    lcReply(&req);
}

void lcServeRequests(void (*dispatch)(ReqStruct* req)) {
    for (;;) {
        CommMsg* msg = ZVrecv(0);
        if (!msg) {
            plat::sleepMs(kRecvBackoffMs);  // a broken queue is not spun on
            continue;
        }
        if (msg->type == MSG_TYPE_NOTIFY) continue;
        lcProcessText(msg->text, dispatch);
    }
}
