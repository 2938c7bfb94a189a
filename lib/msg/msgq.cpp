// System V message queues: key files and keys, the own receive queue,
// sending, blocking and timed receiving, and the client side of
// registration with the server.
#include "msg/msgq.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "msg/commxml.h"
#include "msg/resptable.h"
#include "platform/clock.h"
#include "platform/fd.h"
#include "platform/ipc_access.h"
#include "platform/log.h"
#include "platform/root.h"
#include "queue_ids.h"
#include "timed_lock.h"

namespace {

constexpr char kSendLookupFailed[] = "%s: msgget failed (%s),  %s\n";
constexpr char kSendFailed[] = "%s: msgsend failed (%s),  %s\n";
constexpr char kRecvFailed[] = "%s:%d failed, (%s) errno %d(%s)\n";
constexpr char kRecvTimedFailed[] = "%s:%d failed, (%s) errno: %d(%s)\n";
constexpr char kOversizeDropped[] = "%s: message of %zu bytes or more dropped\n";
constexpr char kRejected[] = "Server rejected connection. Possible maximum clients reached.\n";
constexpr char kStillWaiting[] =
    "ZVclientCommInit: no registration answer for %s yet, still waiting\n";
constexpr char kServerGone[] = "ZVclientCommInit: server queue gone, registration of %s given up\n";
constexpr char kServerDead[] =
    "ZVclientCommInit: server process gone, registration of %s given up\n";
constexpr char kPutBackFailed[] = "ZVclientCommInit: answer of another client lost (%s),  %s\n";
constexpr char kBadSlot[] = "ZVclientCommInit: bad registry slot #%s# for %s\n";
constexpr char kNoAnswer[] = "ZVclientCommInit: no registration answer for %s in %d ms, given up\n";
constexpr char kExchangeHeld[] =
    "ZVclientCommInit: registration exchange held by another client for %lld ms, %s goes on "
    "beside it\n";

// Longest name taken into a key file name.
constexpr size_t kKeyNameMax = 62;
// Longest registry slot number text.
constexpr size_t kSlotTextMax = 9;

// ZVrecv_t looks once every 0.5 s in the board's terms: its window is a
// multiple of this.
constexpr int kTimedStepMs = 500;
// Pause between two looks of a polled receive.
constexpr int64_t kPollPauseMs = 2;
// Registration: the request is sent again after this long without its
// answer.
constexpr int64_t kRegResendMs = 5000;
// Registration: the longest wait for another client's exchange. The
// answers are told apart by their ids without it, so a client that holds
// the exchange (stopped in it) delays the others by this much only.
constexpr int64_t kExchangeWaitMs = 3000;
// The answer wait of ZVclientCommInit: while the server process lives.
constexpr int kWaitWhileServerLives = -1;

std::mutex gInitMutex;  // one receive queue per process
std::atomic<int> msgRcvQ{-1};
std::atomic<key_t> selfKey{-1};
std::atomic<key_t> srvrKey{-1};
CommMsg buf;  // every receive copies here

enum class Rx { Message, Empty, Error };

// One message of queue q into *m, always terminated. A message of more than
// kMsgTextMax characters is cut by the kernel (and so taken off the queue),
// logged and dropped, and the next one is taken.
Rx receiveInto(int q, CommMsg* m, int flags, const char* func) {
    for (;;) {
        ssize_t n = ::msgrcv(q, m, sizeof m->text, 0, flags | MSG_NOERROR);
        if (n < 0) {
            bool none = (flags & IPC_NOWAIT) && (errno == ENOMSG || errno == EAGAIN);
            return none ? Rx::Empty : Rx::Error;
        }
        if ((size_t)n >= sizeof m->text) {
            m->text[0] = '\0';
            plat::logMsg(LOG_WARNING, kOversizeDropped, func, sizeof m->text);
            continue;
        }
        m->text[n] = '\0';
        return Rx::Message;
    }
}

// Polls queue q without waiting, with short pauses on the steady clock,
// until a message comes or the deadline has passed (the last look is at the
// deadline).
Rx receiveBy(int q, CommMsg* m, int64_t deadline, const char* func) {
    for (;;) {
        const int64_t now = plat::monotonicMs();
        Rx r = receiveInto(q, m, IPC_NOWAIT, func);
        if (r != Rx::Empty || now >= deadline) return r;
        plat::sleepMs(std::min(kPollPauseMs, deadline - now));
    }
}

void flushQueue(int q) {
    CommMsg m;
    while (receiveInto(q, &m, IPC_NOWAIT, "ZVrecvFlush") == Rx::Message) {
    }
}

void setQueueBytes(int q) {
    struct msqid_ds ds;
    if (::msgctl(q, IPC_STAT, &ds) != 0) {
        plat::logFault(LOG_INFO, "ZVrecvInit", __LINE__, errno);
        return;
    }
    if (ds.msg_qbytes == kMsgQueueBytes) return;
    ds.msg_qbytes = kMsgQueueBytes;
    if (::msgctl(q, IPC_SET, &ds) != 0) plat::logFault(LOG_INFO, "ZVrecvInit", __LINE__, errno);
}

// A registration (src kRegisterSrc) or its release (kUnregisterSrc) of name,
// under the given request id or else a fresh one.
int sendRegistryRequest(const char* src, const char* name, std::optional<int32_t> id) {
    std::lock_guard<std::recursive_mutex> lock(commMutex());
    ReqStruct req;
    initReqStruct(&req);
    if (id) req.id = *id;
    std::snprintf(req.src, sizeof req.src, "%s", src);
    std::snprintf(req.attrLabel, sizeof req.attrLabel, "%s", kRegisterLabel);
    std::snprintf(req.value, sizeof req.value, "%s", name);
    return ZVsend(ZVgetServerKey(), createRequestStr(&req), 0);
}

int sendRegistration(const char* name, int32_t id) {
    return sendRegistryRequest(kRegisterSrc, name, id);
}

bool serverQueueExists() {
    key_t k = ZVkeyOf(kServerKeyFile);
    return k != -1 && ::msgget(k, 0) >= 0;
}

// The server process, by its line in the pid registry.
bool serverLives() {
    const pid_t pid = procServerPid();
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// The id of this process's registration requests: the server copies it
// into its answer, so the client knows its own answer from the others.
int32_t registrationId() {
    return (int32_t)(::getpid() % kReqIdLimit);
}

// A client marks its id while it waits for its answer: a one-byte lock at
// offset id of the registration key file, held by its open file and so
// gone with the client. Other readers tell by it an answer that is still
// awaited from one that nobody waits for.
struct flock idByte(short type, int32_t id) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = id;
    fl.l_len = 1;
    return fl;
}

void markWaiting(int fd, int32_t id) {
    struct flock fl = idByte(F_WRLCK, id);
    // Without the mark the answer may be dropped by a client that begins
    // meanwhile; the request sent again then brings it.
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0)
        plat::logFault(LOG_INFO, "ZVclientCommInit", __LINE__, errno);
}

// Whether another client waits for the answer with this id.
bool ownerWaiting(int fd, int32_t id) {
    if (id < 0) return false;
    struct flock fl = idByte(F_WRLCK, id);
    return ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

// An answer that is another client's goes back onto the registration
// queue at once, for its owner.
void putBack(int q, const CommMsg& m) {
    const size_t len = strnlen(m.text, sizeof m.text - 1);
    if (::msgsnd(q, &m, len + 1, IPC_NOWAIT) != 0) {
        int err = errno;
        plat::logMsg(LOG_WARNING, kPutBackFailed, m.text, std::strerror(err));
    }
}

// At the start of an exchange: the answers waiting now whose owner no
// longer waits (gone, or answered by an earlier one) are dropped; those of
// clients still waiting go back.
void dropStaleAnswers(int q, int fd) {
    struct msqid_ds ds;
    if (::msgctl(q, IPC_STAT, &ds) != 0) return;
    for (msgqnum_t i = 0; i < ds.msg_qnum; ++i) {
        CommMsg m;
        if (receiveInto(q, &m, IPC_NOWAIT, "ZVclientCommInit") != Rx::Message) return;
        NotifyStruct n{};
        if (parseResponseStr(m.text, &n) == 0 && ownerWaiting(fd, n.id)) putBack(q, m);
    }
}

// Takes the exchange (the lock on fd), waiting kExchangeWaitMs at most;
// false when the client goes on without it.
bool lockExchange(int fd, const char* name) {
    if (msgq::lockWithin(fd, kExchangeWaitMs)) return true;
    if (errno == ETIMEDOUT)
        plat::logMsg(LOG_WARNING, kExchangeHeld, (long long)kExchangeWaitMs, name);
    else
        plat::logFault(LOG_INFO, "ZVclientCommInit", __LINE__, errno);
    return false;
}

// Why the registration request could not be sent, by the error of ZVsend.
RegFailure sendFailure(int err) {
    switch (err) {
        case EAGAIN:
            return RegFailure::QueueFull;
        case ENOENT:
        case EIDRM:
        case EINVAL:
            return RegFailure::NoServer;
        default:
            return RegFailure::Failed;
    }
}

// Sends the registration and waits for the answer with its id on the
// registration queue; another client's answer goes back for it. The caller
// holds the exchange when locked (the lock on fd). A refused send ends it
// at once. A busy server (a download holds it) is waited for as long as
// its process lives and waitMs allows (a negative waitMs: no bound), with
// the request sent again every kRegResendMs; after the first unanswered
// try the exchange is given up so that other clients can register
// meanwhile. A repeated registration gets the slot of the first.
RegFailure registrationExchange(int regQ, int fd, bool locked, const char* name, int32_t id,
                                int waitMs, NotifyStruct* answer) {
    if (sendRegistration(name, id) != 0) return sendFailure(errno);
    const int64_t giveUpAt = waitMs < 0 ? INT64_MAX : plat::monotonicMs() + waitMs;
    bool logged = false;
    for (;;) {
        const int64_t deadline = std::min(plat::monotonicMs() + kRegResendMs, giveUpAt);
        for (;;) {
            CommMsg m;
            Rx r = receiveBy(regQ, &m, deadline, "ZVclientCommInit");
            if (r == Rx::Error) return RegFailure::Failed;
            if (r == Rx::Empty) break;
            NotifyStruct n{};
            if (parseResponseStr(m.text, &n) != 0) continue;  // not an answer
            if (n.id == id) {
                *answer = n;
                return RegFailure::None;
            }
            putBack(regQ, m);
            // Its owner takes it in the pause.
            const int64_t left = deadline - plat::monotonicMs();
            if (left > 0) plat::sleepMs(std::min(kPollPauseMs, left));
        }
        if (!serverQueueExists()) {
            plat::logMsg(LOG_WARNING, kServerGone, name);
            return RegFailure::NoServer;
        }
        if (!serverLives()) {
            plat::logMsg(LOG_WARNING, kServerDead, name);
            return RegFailure::NoServer;
        }
        if (plat::monotonicMs() >= giveUpAt) {
            plat::logMsg(LOG_WARNING, kNoAnswer, name, waitMs);
            return RegFailure::NotAnswering;
        }
        if (!logged) {
            plat::logMsg(LOG_WARNING, kStillWaiting, name);
            if (locked && ::flock(fd, LOCK_UN) != 0)
                plat::logFault(LOG_INFO, "ZVclientCommInit", __LINE__, errno);
        }
        logged = true;
        // The first request is still queued: a refused repeat only costs
        // its log line.
        sendRegistration(name, id);
    }
}

bool isSlotNumber(const char* text) {
    size_t n = strnlen(text, kSlotTextMax + 1);
    if (n == 0 || n > kSlotTextMax) return false;
    return std::all_of(text, text + n, [](char c) { return c >= '0' && c <= '9'; });
}

// The key file of the client's own queue; "" when the answer cannot name
// one (the slot number becomes part of a path).
std::string ownKeyFile(const char* name, const char* slot) {
    if (std::strstr(name, "adc")) return kAdcKeyFile;
    if (std::strstr(name, "clnt"))
        return isSlotNumber(slot) ? kClntKeyFilePrefix + std::string(slot) : "";
    return kKeyFileDir + std::string(name, strnlen(name, kKeyNameMax));
}

// The queue of a send key, or -1 with its line logged.
int lookUpQueue(key_t key, const char* text) {
    int q = -1;
    if (key == -1)
        errno = ENOENT;  // no key: the key file is missing
    else
        q = msgq::queueIdOf(key);
    if (q < 0) {
        int err = errno;
        plat::logMsg(LOG_WARNING, kSendLookupFailed, "ZVsend", text, std::strerror(err));
        errno = err;
    }
    return q;
}

}  // namespace

namespace {

// A key file of another uid gives its queue a key that uid chose the
// time of: it is removed (the key folder is sticky, so only root or its
// owner may) and made again.
bool replaceForeignKeyFile(const std::string& path, uid_t owner) {
    plat::logMsg(LOG_WARNING, "key file %s owned by uid %u: removed", path.c_str(),
                 unsigned(owner));
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace

plat::Fd ZVopenKeyFile(const char* keyFile) {
    const std::string p = plat::rootPath(keyFile);
    constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    for (int tries = 0; tries < 3; ++tries) {
        plat::Fd fd(::open(p.c_str(), kFlags | O_CREAT | O_EXCL, plat::kIpcMode));
        if (fd) {
            // The mode and group are set on the file itself, not through
            // the process's umask and primary group.
            if (!plat::restrictFile(fd.get())) return {};
            return fd;
        }
        if (errno != EEXIST) return {};
        fd.reset(::open(p.c_str(), kFlags));
        if (!fd) {
            if (errno == ENOENT) continue;  // removed in between: create it again
            return {};
        }
        struct stat st;
        if (::fstat(fd.get(), &st) != 0) return {};
        if (!S_ISREG(st.st_mode)) {
            errno = EINVAL;
            return {};
        }
        if (!plat::chassisOwned(st.st_uid, st.st_uid)) {
            if (!replaceForeignKeyFile(p, st.st_uid)) return {};
            continue;
        }
        // One left by an earlier release: brought to the mode.
        plat::restrictFile(fd.get());
        return fd;
    }
    return {};
}

// Gets the queue of key (created when missing) at the shared objects' mode;
// one another uid made is replaced.
int ZVopenQueue(key_t key) {
    return plat::openQueue(key);
}

int ZVopenClientQueue(key_t key) {
    int q = plat::openQueue(key);
    if (q >= 0) setQueueBytes(q);
    return q;
}

int ZVopenAgentQueue(key_t key, gid_t group, bool* created) {
    return plat::openReaderQueue(key, group, created);
}

int ZVopenAgentClientQueue(key_t key, gid_t group) {
    bool created = false;
    int q = ZVopenAgentQueue(key, group, &created);
    if (q >= 0 && created) setQueueBytes(q);
    return q;
}

key_t ZVkeyOf(const char* keyFile) {
    return ::ftok(plat::rootPath(keyFile).c_str(), kQueueProjId);
}

int ZVrecvQueueId() {
    return msgRcvQ;
}

void ZVcommReset() {
    std::lock_guard<std::mutex> lock(gInitMutex);
    msgRcvQ = -1;
    selfKey = -1;
    srvrKey = -1;
    msgq::forgetQueueIds();
}

int ZVrecvInit(const char* keyFile) {
    std::lock_guard<std::mutex> lock(gInitMutex);
    if (msgRcvQ != -1) return -1;
    plat::Fd fd = ZVopenKeyFile(keyFile);
    if (!fd) return -1;
    key_t key = ZVkeyOf(keyFile);
    if (key == -1) return -1;
    int q = ZVopenQueue(key);
    if (q < 0) return -1;
    selfKey = key;
    msgRcvQ = q;
    setQueueBytes(q);
    return 0;
}

int ZVsrvrCommInit() {
    return ZVrecvInit(kServerKeyFile);
}

int ZVclientCommInit(const char* name) {
    RegFailure why;
    return ZVclientRegister(name, kWaitWhileServerLives, &why);
}

int ZVclientRegister(const char* name, int waitMs, RegFailure* why) {
    *why = RegFailure::Failed;
    if (!name || msgRcvQ != -1) return -1;
    plat::Fd regFile = ZVopenKeyFile(kServerRegKeyFile);
    if (!regFile) return -1;
    key_t regKey = ZVkeyOf(kServerRegKeyFile);
    if (regKey == -1) return -1;
    int regQ = ZVopenQueue(regKey);
    if (regQ < 0) return -1;

    // Clients begin one at a time, so that answers rarely go to a wrong
    // reader; the lock and the mark end when regFile is closed.
    const int32_t id = registrationId();
    markWaiting(regFile.get(), id);
    const bool locked = lockExchange(regFile.get(), name);
    dropStaleAnswers(regQ, regFile.get());

    NotifyStruct answer;
    *why = registrationExchange(regQ, regFile.get(), locked, name, id, waitMs, &answer);
    if (*why != RegFailure::None) return -1;
    if (std::strcmp(answer.value, kRegisterFailed) == 0) {
        std::fputs(kRejected, stderr);
        *why = RegFailure::Rejected;
        return -1;
    }
    *why = RegFailure::Failed;
    std::string own = ownKeyFile(name, answer.value);
    if (own.empty()) {
        plat::logMsg(LOG_WARNING, kBadSlot, answer.value, name);
        return -1;
    }
    if (ZVrecvInit(own.c_str()) != 0) return -1;
    *why = RegFailure::None;
    return 0;
}

int ZVsendRelease(const char* name) {
    return sendRegistryRequest(kUnregisterSrc, name, std::nullopt);
}

int ZVsend(key_t key, const char* text, int urgent) {
    if (!text) return -1;
    size_t len = strnlen(text, kMsgTextMax + 1);
    if (len > (size_t)kMsgTextMax) {
        errno = EMSGSIZE;
        return -1;
    }
    CommMsg m;
    m.type = urgent == 1 ? MSG_TYPE_NOTIFY : MSG_TYPE_REQUEST;
    std::memcpy(m.text, text, len);
    m.text[len] = '\0';

    int q = lookUpQueue(key, text);
    if (q < 0) return -1;
    int rc = ::msgsnd(q, &m, len + 1, IPC_NOWAIT);
    if (rc != 0 && (errno == EIDRM || errno == EINVAL)) {
        // The queue is gone (its reader may have made it anew after a
        // restart): the key is looked up once more.
        msgq::forgetQueueId(key, q);
        q = lookUpQueue(key, text);
        if (q < 0) return -1;
        rc = ::msgsnd(q, &m, len + 1, IPC_NOWAIT);
    }
    if (rc != 0) {
        int err = errno;
        plat::logMsg(LOG_WARNING, kSendFailed, "ZVsend", text, std::strerror(err));
        errno = err;
        return -1;
    }
    return 0;
}

CommMsg* ZVrecvRun(int nowait, bool* failing) {
    if (receiveInto(msgRcvQ, &buf, nowait ? IPC_NOWAIT : 0, "ZVrecv") != Rx::Message) {
        int err = errno;
        if (!*failing)
            plat::logMsg(LOG_WARNING, kRecvFailed, "ZVrecv", __LINE__, buf.text, err,
                         std::strerror(err));
        *failing = true;
        errno = err;  // callers tell a removed queue by it
        return nullptr;
    }
    *failing = false;
    return buf.text[0] ? &buf : nullptr;
}

CommMsg* ZVrecv(int nowait) {
    bool failing = false;
    return ZVrecvRun(nowait, &failing);
}

CommMsg* ZVrecv_t(int /*ignored*/, int ms) {
    const int steps = ms / kTimedStepMs;
    if (steps <= 0) return nullptr;
    const int64_t deadline = plat::monotonicMs() + (int64_t)steps * kTimedStepMs;
    switch (receiveBy(msgRcvQ, &buf, deadline, "ZVrecv_t")) {
        case Rx::Message:
            return &buf;
        case Rx::Empty:
            return nullptr;
        case Rx::Error:
            break;
    }
    int err = errno;
    plat::logMsg(LOG_WARNING, kRecvTimedFailed, "ZVrecv_t", __LINE__, buf.text, err,
                 std::strerror(err));
    return nullptr;
}

void ZVrecvFlush() {
    flushQueue(msgRcvQ);
}

key_t ZVgetServerKey() {
    key_t k = srvrKey;
    if (k == -1) {
        k = ZVkeyOf(kServerKeyFile);
        srvrKey = k;
    }
    return k;
}

key_t ZVgetAdcKey() {
    return ZVkeyOf(kAdcKeyFile);
}
