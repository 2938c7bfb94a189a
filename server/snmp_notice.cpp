// The database-change notice: one message on the SNMP agent's queue of the
// fixed key 5000, made by the first sender (the agent's group may read it).
// Sent without waiting: a queue that nobody reads fills up and the send
// fails at once, the server never blocks on it.
#include <sys/ipc.h>
#include <sys/msg.h>

#include <cerrno>
#include <cstring>

#include "cmdargs.h"
#include "msg/msgq.h"
#include "platform/log.h"
#include "server.h"

namespace {

key_t gNoticeKey = kSnmpNoticeQueueKey;

struct NoticeMsg {
    long type;
    char text[kMsgTextMax + 2];
};

}  // namespace

int sendMsgToSnmpd(const char* text, int length) {
    if (!text || length < 0 || length > kMsgTextMax) return EINVAL;
    // The agent's queue, as it made it; made in its group when missing.
    int id = ZVopenAgentQueue(gNoticeKey, snmpAgentGroup(), nullptr);
    if (id < 0) return errno;
    NoticeMsg m{};
    m.type = MSG_TYPE_REQUEST;
    std::memcpy(m.text, text, size_t(length));
    m.text[length] = '\0';
    if (::msgsnd(id, &m, size_t(length) + 1, IPC_NOWAIT) != 0) return errno;
    return 0;
}

void snmpNoticeKeyForTest(key_t key) {
    gNoticeKey = key;
}

void announceChange(char* reply) {
    int rc = sendMsgToSnmpd(kSnmpNoticeText, int(std::strlen(kSnmpNoticeText)));
    if (rc == 0) return;
    plat::logMsg(LOG_WARNING, "database change notice not sent, errno %d", rc);
    setReply(reply, kAnsCommandFailed);
}
