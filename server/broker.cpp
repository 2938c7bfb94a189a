// Broker loop: relays notifications, registers clients, answers the
// server's own commands, forwards every other request to the line-card
// daemon and routes its answers back to the source that asked.
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/log.h"
#include "server.h"

namespace {

void sendReply(const NotifyStruct& reply, bool logFailure) {
    key_t key = getKeyVal(reply.target);
    int rc = key == -1 ? -1 : ZVsend(key, createResponseStr(&reply), 0);
    if (rc != 0 && logFailure) plat::logMsg(LOG_ERR, "ZVsend failed");
}

// The line-card daemon's answer to a forwarded request: a reply to the
// source that asked.
void routeAnswer(const ReqStruct& answer, int entry) {
    NotifyStruct reply;
    initNotifyStruct(&reply, &answer);
    std::memcpy(reply.value, answer.value, sizeof reply.value);
    freePending(entry);
    sendReply(reply, false);
}

// The line-card daemon's queue key, looked up once: its look-up is a stat
// of the key file, too dear for every forward.
key_t forwardKey = -1;

// A forward that fails looks the key up once more: a key file made anew
// has a new key.
bool forward(const ReqStruct* req) {
    const char* text = createRequestStr(req);
    if (forwardKey == -1) forwardKey = ZVgetAdcKey();
    const key_t used = forwardKey;
    if (ZVsend(used, text, 0) == 0) return true;
    forwardKey = ZVgetAdcKey();
    return forwardKey != used && forwardKey != -1 && ZVsend(forwardKey, text, 0) == 0;
}

}  // namespace

void forgetForwardKey() {
    forwardKey = -1;
}

int getModuleInfo(const ReqStruct* req) {
    // -1 marks a free pending entry: such a forward could never be matched
    // and its answer would be forwarded again and again.
    if (req->id == -1) return kReqProcFailed;
    int entry = reservePending(req->id, req->src);
    if (entry < 0) return kReqProcFailed;
    if (!forward(req)) {
        freePending(entry);
        return kReqProcFailed;
    }
    return kReqForwarded;
}

int processReq(const ReqStruct* req, NotifyStruct* reply) {
    initNotifyStruct(reply, req);
    if (std::strcmp(req->attrLabel, kRegisterLabel) == 0) {
        int slot = updateRegistry(req->value, req->src);
        if (slot < 0)
            std::snprintf(reply->value, sizeof reply->value, "%s", kRegisterFailed);
        else
            std::snprintf(reply->value, sizeof reply->value, "%d", slot);
        return kReqAnswered;
    }
    int rc = parseSrvrCmd(req, reply);
    if (rc == kReqProcFailed)
        std::snprintf(reply->value, sizeof reply->value, "%s", kProcessingFailed);
    return rc;
}

void brokerHandle(const CommMsg* msg) {
    if (msg->type == MSG_TYPE_NOTIFY) {
        sendAll(msg->text);
        return;
    }
    ReqStruct req{};
    if (parseRequestStr(msg->text, &req) != 0) return;

    int entry = findPending(req.id, req.src);
    if (entry >= 0) {
        routeAnswer(req, entry);
        return;
    }
    if (takeLateAnswer(req.id, req.src)) {
        plat::logMsg(LOG_INFO, "late answer for reqId %d of %s dropped", req.id, req.src);
        return;
    }
    NotifyStruct reply;
    if (processReq(&req, &reply) != kReqForwarded) sendReply(reply, true);
}

void brokerLoop() {
    bool failing = false;
    for (;;) {
        const CommMsg* msg = ZVrecvRun(0, &failing);
        if (msg) {
            brokerHandle(msg);
            continue;
        }
        // An empty message is dropped and the next one taken at once; a
        // failing queue (removed, for example) is not spun on, and one log
        // line tells of the whole run.
        if (failing) plat::sleepMs(kRecvBackoffMs);
    }
}
