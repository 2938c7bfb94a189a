// Test client of the EEPROM service queue (no program of the system sends
// to it), one real process per use. Each request is answered on the
// client's own queue "/eesvc-<pid>", waited for at most 10 s.
//   eeservice_client read OFFSET LENGTH      prints "status=S data=HEX"
//   eeservice_client write OFFSET HEX        prints "status=S"
//   eeservice_client op OP                   any op; prints the answer's
//                                            "op=O status=S"
//   eeservice_client badname NAME            a request naming NAME as its
//                                            reply queue ("{20}": twenty bytes
//                                            without an end; "{own}": its own
//                                            name without the "/"), then a
//                                            good one:
//                                            prints "dropped" when only the
//                                            good one is answered
//   eeservice_client mode                    the service queue's mode: "mode=600"
//   eeservice_client leave0777               creates the service queue as an
//                                            older start would: mode 0777
//   eeservice_client writeas UID             in group root as UID: "opened"
//                                            or "refused" for a writer's open
//   eeservice_client fullreply               a request whose reply queue is
//                                            full, then one of another
//                                            client: prints "served" when
//                                            the second is answered
// Exit status 0 when the request went as described, 1 otherwise.
#include <eepromd/eeprom_msg.h>
#include <fcntl.h>
#include <grp.h>
#include <mqueue.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kWaitSeconds = 10;

uint32_t num(const char* s) {
    return uint32_t(std::strtoul(s, nullptr, 0));
}

// The client's own queue, removed at exit.
struct ReplyQueue {
    std::string name;
    mqd_t q = mqd_t(-1);
    explicit ReplyQueue(const char* tag = "", long maxMsg = 10)
        : name("/eesvc-" + std::to_string(::getpid()) + tag) {
        mq_attr attr{};
        attr.mq_maxmsg = maxMsg;
        attr.mq_msgsize = kEepromdMsgSize;
        q = mq_open(name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600, &attr);
        if (q == mqd_t(-1)) std::perror("eeservice_client: mq_open (reply)");
    }
    ~ReplyQueue() {
        if (q != mqd_t(-1)) mq_close(q);
        mq_unlink(name.c_str());
    }
};

bool send(const EepromMsg& m) {
    mqd_t s = mq_open(kEepromdQueue, O_WRONLY | O_CLOEXEC);
    if (s == mqd_t(-1)) {
        std::perror("eeservice_client: mq_open (service)");
        return false;
    }
    bool ok = mq_send(s, reinterpret_cast<const char*>(&m), sizeof m, 0) == 0;
    if (!ok) std::perror("eeservice_client: mq_send");
    mq_close(s);
    return ok;
}

bool receive(ReplyQueue& rq, EepromMsg& m) {
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += kWaitSeconds;
    char buf[kEepromdMsgSize] = {};
    ssize_t n;
    while ((n = mq_timedreceive(rq.q, buf, sizeof buf, nullptr, &deadline)) < 0 && errno == EINTR) {
    }
    if (n != ssize_t(sizeof m)) {
        std::perror("eeservice_client: no answer");
        return false;
    }
    std::memcpy(&m, buf, sizeof m);
    return true;
}

EepromMsg request(const ReplyQueue& rq, uint8_t op, uint32_t offset, uint32_t length) {
    EepromMsg m{};
    std::snprintf(m.replyQueue, sizeof m.replyQueue, "%s", rq.name.c_str());
    m.op = op;
    m.offset = offset;
    m.length = length;
    return m;
}

// Sends the request and waits for its answer.
bool exchange(ReplyQueue& rq, EepromMsg& m) {
    return rq.q != mqd_t(-1) && send(m) && receive(rq, m);
}

int doRead(uint32_t offset, uint32_t length) {
    ReplyQueue rq;
    EepromMsg m = request(rq, kEepromOpRead, offset, length);
    if (!exchange(rq, m)) return 1;
    std::printf("status=%d data=", m.status);
    for (uint32_t i = 0; i < length && i < kEepromdDataMax; i++) std::printf("%02x", m.data[i]);
    std::printf("\n");
    return 0;
}

int doWrite(uint32_t offset, const char* hex) {
    ReplyQueue rq;
    size_t n = std::strlen(hex) / 2;
    EepromMsg m = request(rq, kEepromOpWrite, offset, uint32_t(n));
    for (size_t i = 0; i < n && i < kEepromdDataMax; i++) {
        char byte[3] = {hex[2 * i], hex[2 * i + 1], 0};
        m.data[i] = uint8_t(std::strtoul(byte, nullptr, 16));
    }
    if (!exchange(rq, m)) return 1;
    std::printf("status=%d\n", m.status);
    return 0;
}

int doOp(uint8_t op) {
    ReplyQueue rq;
    EepromMsg m = request(rq, op, 0, 4);
    m.status = 77;
    if (!exchange(rq, m)) return 1;
    std::printf("op=%d status=%d\n", m.op, m.status);
    return 0;
}

int doBadName(const char* name) {
    ReplyQueue rq;
    if (rq.q == mqd_t(-1)) return 1;
    EepromMsg bad = request(rq, kEepromOpRead, 0, 4);
    std::memset(bad.replyQueue, 0, sizeof bad.replyQueue);
    if (std::strcmp(name, "{20}") == 0) {
        std::memset(bad.replyQueue, 'x', sizeof bad.replyQueue);
        std::memcpy(bad.replyQueue, rq.name.data(), rq.name.size());
    } else if (std::strcmp(name, "{own}") == 0) {
        std::snprintf(bad.replyQueue, sizeof bad.replyQueue, "%s", rq.name.c_str() + 1);
    } else {
        std::snprintf(bad.replyQueue, sizeof bad.replyQueue, "%s", name);
    }
    EepromMsg good = request(rq, 3, 0x7777, 0);  // op 3: answered as sent
    if (!send(bad) || !send(good) || !receive(rq, good)) return 1;
    // Served in order: when the good one is back, the bad one was handled.
    mq_attr attr{};
    mq_getattr(rq.q, &attr);
    bool dropped = good.offset == 0x7777 && attr.mq_curmsgs == 0;
    std::printf("%s\n", dropped ? "dropped" : "answered");
    return dropped ? 0 : 1;
}

int doFullReply() {
    ReplyQueue full("-full", 1), other;
    if (full.q == mqd_t(-1) || other.q == mqd_t(-1)) return 1;
    mqd_t stuff = mq_open(full.name.c_str(), O_WRONLY | O_CLOEXEC);
    if (stuff == mqd_t(-1)) return 1;
    EepromMsg filler{};
    bool filled = mq_send(stuff, reinterpret_cast<const char*>(&filler), sizeof filler, 0) == 0;
    mq_close(stuff);
    if (!filled) return 1;
    EepromMsg m = request(other, 3, 0x7777, 0);
    if (!send(request(full, kEepromOpRead, 0, 4)) || !exchange(other, m)) return 1;
    std::printf("%s\n", m.offset == 0x7777 ? "served" : "answered wrongly");
    return m.offset == 0x7777 ? 0 : 1;
}

int doMode() {
    mqd_t q = mq_open(kEepromdQueue, O_RDONLY | O_CLOEXEC);
    if (q == mqd_t(-1)) {
        std::perror("eeservice_client: mq_open");
        return 1;
    }
    struct stat st {};
    int rc = ::fstat(q, &st);
    mq_close(q);
    if (rc != 0) return 1;
    std::printf("mode=%o\n", unsigned(st.st_mode & 07777));
    return 0;
}

int doLeave0777() {
    mq_attr attr{};
    attr.mq_maxmsg = kEepromdQueueMaxMsg;
    attr.mq_msgsize = kEepromdMsgSize;
    mode_t old = umask(0);
    mqd_t q = mq_open(kEepromdQueue, O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0777, &attr);
    umask(old);
    if (q == mqd_t(-1)) {
        std::perror("eeservice_client: mq_open");
        return 1;
    }
    mq_close(q);
    std::printf("created\n");
    return 0;
}

// An operator account: its own uid, in the group root as operators are.
int doWriteAs(uid_t uid) {
    gid_t groups[] = {0};
    if (::setgroups(1, groups) != 0 || ::setgid(0) != 0 || ::setuid(uid) != 0) {
        std::perror("eeservice_client: drop to the operator");
        return 1;
    }
    mqd_t q = mq_open(kEepromdQueue, O_WRONLY | O_CLOEXEC);
    if (q != mqd_t(-1)) mq_close(q);
    std::printf("%s\n", q != mqd_t(-1) ? "opened" : errno == EACCES ? "refused" : "error");
    return q == mqd_t(-1) && errno != EACCES ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "read" && argc == 4) return doRead(num(argv[2]), num(argv[3]));
    if (cmd == "write" && argc == 4) return doWrite(num(argv[2]), argv[3]);
    if (cmd == "op" && argc == 3) return doOp(uint8_t(num(argv[2])));
    if (cmd == "badname" && argc == 3) return doBadName(argv[2]);
    if (cmd == "mode" && argc == 2) return doMode();
    if (cmd == "leave0777" && argc == 2) return doLeave0777();
    if (cmd == "writeas" && argc == 3) return doWriteAs(uid_t(num(argv[2])));
    if (cmd == "fullreply" && argc == 2) return doFullReply();
    std::fprintf(stderr,
                 "usage: eeservice_client read|write|op|badname|mode|leave0777|writeas|fullreply "
                 "...\n");
    return 2;
}
