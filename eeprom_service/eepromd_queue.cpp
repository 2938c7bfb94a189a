// eepromd: the service queue, and the loop that receives a request, runs
// it and answers it on the client's queue.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "eepromd.h"
#include "platform/exit.h"
#include "platform/ipc_access.h"
#include "platform/log.h"

namespace {

constexpr size_t kReceiveBuffer = 352;  // more than any message of the queue
constexpr mode_t kQueueMode = 0600;

}  // namespace

bool replyNameValid(const char (&name)[kEepromdReplyNameSize]) {
    const void* end = std::memchr(name, '\0', sizeof name);
    if (!end || name[0] != '/') return false;
    return std::strchr(name + 1, '/') == nullptr;
}

namespace {

// The queue found under the name is the chassis' own: made by root or by
// this process's uid (a POSIX queue's owner cannot be given away).
bool ownQueue(mqd_t q) {
    struct stat st;
    if (::fstat(q, &st) != 0) return false;
    return plat::chassisOwned(st.st_uid, st.st_uid);
}

mqd_t closeKeepingErrno(mqd_t q, int err) {
    mq_close(q);
    errno = err;
    return mqd_t(-1);
}

}  // namespace

mqd_t openServiceQueue() {
    mq_attr attr{};
    attr.mq_maxmsg = kEepromdQueueMaxMsg;
    attr.mq_msgsize = kEepromdMsgSize;
    constexpr int kFlags = O_RDONLY | O_CLOEXEC;
    for (int tries = 0; tries < 3; ++tries) {
        mqd_t q = mq_open(kEepromdQueue, kFlags | O_CREAT | O_EXCL, kQueueMode, &attr);
        if (q == mqd_t(-1)) {
            if (errno != EEXIST) return q;
            q = mq_open(kEepromdQueue, kFlags);
            if (q == mqd_t(-1)) {
                if (errno == ENOENT) continue;  // removed in between
                return q;
            }
            if (!ownQueue(q)) {
                // Writers to it would rewrite the EEPROM: one another uid
                // made is never served.
                mq_close(q);
                plat::logMsg(LOG_WARNING, "eepromd: queue %s of another uid removed\n",
                             kEepromdQueue);
                if (mq_unlink(kEepromdQueue) != 0 && errno != ENOENT) return mqd_t(-1);
                continue;
            }
        }
        // Writers to this queue rewrite the EEPROM, user rights included: the
        // owner alone may. The mode is set on the open queue, so that a queue
        // left by an earlier start with wider rights is closed too.
        if (::fchmod(q, kQueueMode) != 0) return closeKeepingErrno(q, errno);
        return q;
    }
    errno = EEXIST;
    return mqd_t(-1);
}

void eeprom_thread(EepromdContext* ctx) {
    std::printf("%s:\n", "eeprom_thread");
    for (;;) {
        char buffer[kReceiveBuffer] = {};
        ssize_t n = mq_receive(ctx->queue, buffer, sizeof buffer, nullptr);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::perror("Server: mq_receive");
            plat::endProcess(1);
        }
        EepromMsg msg{};
        std::memcpy(&msg, buffer, sizeof msg);

        if (!replyNameValid(msg.replyQueue)) {
            plat::logMsg(LOG_ERR, "eeprom_thread: request with a bad reply queue name dropped\n");
            continue;
        }
        // Without waiting: a client that reads no answers must not stall
        // the service for every other client.
        mqd_t client = mq_open(msg.replyQueue, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (client == mqd_t(-1)) {
            std::perror("Server: Not able to open client queue");
            continue;
        }
        eeprom_rd_wr(ctx, &msg);
        if (mq_send(client, reinterpret_cast<const char*>(&msg), sizeof msg, 0) != 0) {
            int err = errno;
            std::printf("%s: err client desc - %d\n", "eeprom_thread", int(client));
            errno = err;
            std::perror("Server: Not able to send message to client");
            plat::logMsg(LOG_ERR, "eeprom_thread: answer not sent, errno %d\n", err);
        }
        mq_close(client);
    }
}
