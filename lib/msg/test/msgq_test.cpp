#include "msg/msgq.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "msg/commxml.h"
#include "msg/resptable.h"
#include "platform/clock.h"
#include "platform/fd.h"
#include "platform/ipc_access.h"
#include "platform/log.h"
#include "platform/root.h"
#include "testsupport/temp_root.h"
#include "text_file.h"

namespace fs = std::filesystem;

namespace {

// The root of this test program, with its tmp/ and var/log/ folders; kept
// until the program ends (the log keeps its descriptor open).
const std::string& rootDir() {
    static const testsupport::TempDir root("zelvmsgq");
    static const bool made = root.makeDirs({"/tmp", "/var/log", "/var/run"});
    (void)made;
    return root.path();
}

using msgtest::count;
using msgtest::readFile;

// What the process logs from now on.
class LogTail {
   public:
    LogTail() : path_(plat::logFilePath()), start_(readFile(path_).size()) {}
    std::string text() const { return readFile(path_).substr(start_); }

   private:
    std::string path_;
    size_t start_;
};

int64_t realMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int queueOf(const char* keyFile) {
    return msgget(ZVkeyOf(keyFile), 0);
}

// A queue of the root made the way its reader makes it.
int makeQueue(const char* keyFile) {
    std::ofstream(plat::rootPath(keyFile)).flush();
    return msgget(ZVkeyOf(keyFile), IPC_CREAT | 0666);
}

unsigned long waiting(int q) {
    struct msqid_ds ds;
    return msgctl(q, IPC_STAT, &ds) == 0 ? ds.msg_qnum : 999;
}

struct RawMsg {
    long type;
    char text[4096];
};

int rawSend(int q, const std::string& bytes, long type = 1) {
    RawMsg m;
    m.type = type;
    std::memcpy(m.text, bytes.data(), bytes.size());
    return msgsnd(q, &m, bytes.size(), IPC_NOWAIT);
}

// One message, its type and its exact byte count; nullopt when none comes
// in time.
struct Got {
    long type;
    std::string bytes;
};
std::optional<Got> rawTake(int q, int timeoutMs) {
    const int64_t end = realMs() + timeoutMs;
    RawMsg m;
    for (;;) {
        ssize_t n = msgrcv(q, &m, sizeof m.text, 0, IPC_NOWAIT);
        if (n >= 0) return Got{m.type, std::string(m.text, n)};
        if (realMs() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The server's side of registration: requests arrive on /tmp/Server,
// answers go to the registration queue.
struct FakeServer {
    FakeServer() : q(makeQueue(kServerKeyFile)) {}

    std::optional<ReqStruct> take(int timeoutMs = 20000) {
        auto got = rawTake(q, timeoutMs);
        if (!got) return std::nullopt;
        ReqStruct req{};
        if (parseRequestStr(got->bytes.c_str(), &req) != 0) return std::nullopt;
        return req;
    }

    void answer(const ReqStruct& req, const char* value) {
        std::lock_guard<std::recursive_mutex> lock(commMutex());
        NotifyStruct n;
        initNotifyStruct(&n, &req);
        std::snprintf(n.value, sizeof n.value, "%s", value);
        ASSERT_EQ(ZVsend(ZVkeyOf(kServerRegKeyFile), createResponseStr(&n), 0), 0);
    }

    int q;
};

// A clock that runs 20 times faster than the real one, so that the
// registration's 5 s windows pass in a quarter of a second.
constexpr int64_t kFast = 20;
int64_t fastMs() {
    return realMs() * kFast;
}
void fastSleep(int64_t ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::microseconds(ms * 1000 / kFast));
}
uint32_t fastUptime() {
    return uint32_t(fastMs() / 1000);
}
const plat::Clock kFastClock = {fastUptime, fastMs, fastSleep};

// A clock that moves only when slept, and puts a message on a queue once it
// reaches a set time (a message that arrives while the receiver pauses).
std::atomic<int64_t> gStepNow{0};
int64_t gArrivalAt = INT64_MAX;
int gArrivalQueue = -1;
int64_t stepMs() {
    return gStepNow;
}
void stepSleep(int64_t ms) {
    if (ms > 0) gStepNow += ms;
    if (gStepNow >= gArrivalAt) {
        rawSend(gArrivalQueue, std::string("late") + '\0');
        gArrivalAt = INT64_MAX;
    }
}
uint32_t stepUptime() {
    return uint32_t(gStepNow / 1000);
}
const plat::Clock kStepClock = {stepUptime, stepMs, stepSleep};

// The server's line of the pid registry.
void writeServerLine(pid_t pid) {
    std::ofstream(plat::rootPath(kPidRegistryPath)) << pid << " /bin/Zelv/server\n";
}

// A client registering as name in a process of its own; it exits with 0
// when it ends up reading the queue of the key file own.
pid_t startClient(const std::string& name, const std::string& own) {
    pid_t pid = fork();
    if (pid == 0) {
        bool ok = ZVclientCommInit(name.c_str()) == 0 && ZVrecvQueueId() == queueOf(own.c_str());
        _exit(ok ? 0 : 1);
    }
    return pid;
}

// The exit status of pid within timeoutMs; -1 when it did not end in time
// (it is killed then).
int exitOf(pid_t pid, int timeoutMs) {
    const int64_t end = realMs() + timeoutMs;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (realMs() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class MsgQ : public ::testing::Test {
   protected:
    void SetUp() override {
        clearRoot();
        ZVcommReset();
        commXmlReset();
        writeServerLine(getpid());  // this process plays the server
    }
    void TearDown() override {
        plat::setClock(nullptr);
        clearRoot();
        ZVcommReset();
        commXmlReset();
    }

    // Removes the queue of every key file of the root, then the files.
    static void clearRoot() {
        for (const auto& e : fs::directory_iterator(rootDir() + "/tmp")) {
            if (e.is_regular_file() && !e.is_symlink()) {
                int q = msgget(ftok(e.path().c_str(), kQueueProjId), 0);
                if (q >= 0) msgctl(q, IPC_RMID, nullptr);
            }
            fs::remove_all(e.path());
        }
    }

    static std::string under(const char* path) { return plat::rootPath(path); }

    testsupport::RootEnv env_{rootDir()};
};

}  // namespace

TEST_F(MsgQ, ReceiveQueueIsMadeOnceWithItsKeyFile) {
    mode_t old = umask(022);
    ASSERT_EQ(ZVsrvrCommInit(), 0);
    EXPECT_EQ(umask(old), mode_t(022));  // the call left the process's mask alone

    struct stat st;
    ASSERT_EQ(stat(under(kServerKeyFile).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, plat::kIpcMode);
    EXPECT_EQ(st.st_size, 0);
    int q = queueOf(kServerKeyFile);
    ASSERT_GE(q, 0);
    EXPECT_EQ(ZVrecvQueueId(), q);
    struct msqid_ds ds;
    ASSERT_EQ(msgctl(q, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.msg_qbytes, kMsgQueueBytes);
    EXPECT_EQ(ds.msg_perm.mode & 0777, plat::kIpcMode);
    EXPECT_EQ(ds.msg_perm.gid, plat::kIpcGroup);
    EXPECT_EQ(ZVgetServerKey(), ZVkeyOf(kServerKeyFile));

    // A second queue is refused and nothing changes.
    EXPECT_EQ(ZVrecvInit(kAdcKeyFile), -1);
    EXPECT_EQ(ZVsrvrCommInit(), -1);
    EXPECT_EQ(ZVrecvQueueId(), q);
    EXPECT_FALSE(fs::exists(under(kAdcKeyFile)));
}

// A key file and a queue left open to everyone (by an earlier release) are
// brought to the shared mode and group when the owner opens them.
TEST_F(MsgQ, AnOpenKeyFileAndQueueAreBroughtToTheSharedMode) {
    int q = makeQueue(kServerKeyFile);
    ASSERT_GE(q, 0);
    ASSERT_EQ(chmod(under(kServerKeyFile).c_str(), 0666), 0);
    ASSERT_EQ(ZVsrvrCommInit(), 0);
    EXPECT_EQ(ZVrecvQueueId(), q);
    struct stat st;
    ASSERT_EQ(stat(under(kServerKeyFile).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, plat::kIpcMode);
    struct msqid_ds ds;
    ASSERT_EQ(msgctl(q, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.msg_perm.mode & 0777, plat::kIpcMode);
    EXPECT_EQ(ds.msg_perm.gid, plat::kIpcGroup);
    EXPECT_EQ(ds.msg_perm.uid, geteuid());  // the owner stays
}

// Key files live in a folder anyone may write and the server runs as root:
// an existing file keeps its contents and a link is not followed.
TEST_F(MsgQ, KeyFilesAreNeitherTruncatedNorFollowed) {
    std::ofstream(under(kServerKeyFile)) << "keep";
    ASSERT_EQ(ZVsrvrCommInit(), 0);
    EXPECT_EQ(readFile(under(kServerKeyFile)), "keep");

    ZVcommReset();
    const std::string victim = rootDir() + "/victim";
    std::ofstream(victim) << "data";
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    fs::create_symlink(victim, under(kAdcKeyFile));
    fs::create_symlink(rootDir() + "/absent", under("/tmp/http"));
    EXPECT_EQ(ZVrecvInit(kAdcKeyFile), -1);
    EXPECT_EQ(ZVrecvInit("/tmp/http"), -1);
    EXPECT_EQ(ZVrecvQueueId(), -1);
    EXPECT_EQ(readFile(victim), "data");
    EXPECT_EQ(fs::status(victim).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(rootDir() + "/absent"));
    fs::remove(victim);
}

TEST_F(MsgQ, SendingLimitsAndTypes) {
    ASSERT_EQ(ZVsrvrCommInit(), 0);
    const int q = ZVrecvQueueId();
    const key_t key = ZVgetServerKey();

    // 1022 characters travel as 1023 bytes after the type.
    ASSERT_EQ(ZVsend(key, std::string(kMsgTextMax, 'a').c_str(), 0), 0);
    auto got = rawTake(q, 0);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->type, MSG_TYPE_REQUEST);
    EXPECT_EQ(got->bytes, std::string(kMsgTextMax, 'a') + '\0');

    for (auto [urgent, type] : {std::pair{1, MSG_TYPE_NOTIFY}, std::pair{2, MSG_TYPE_REQUEST}}) {
        ASSERT_EQ(ZVsend(key, "x", urgent), 0);
        got = rawTake(q, 0);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->type, type) << urgent;
        EXPECT_EQ(got->bytes, std::string("x") + '\0');
    }

    LogTail quiet;
    EXPECT_EQ(ZVsend(key, std::string(kMsgTextMax + 1, 'a').c_str(), 0), -1);
    EXPECT_EQ(waiting(q), 0u);
    EXPECT_EQ(quiet.text(), "");

    // A queue that does not exist, and a full one, fail at once with a line.
    LogTail log;
    std::ofstream(under("/tmp/http")).flush();
    EXPECT_EQ(ZVsend(ZVkeyOf("/tmp/http"), "hello", 0), -1);
    EXPECT_EQ(
        count(log.text(), "warning: ZVsend: msgget failed (hello),  No such file or directory\n"),
        1u);
    const std::string big(kMsgTextMax, 'b');
    int sent = 0;
    while (sent < 20 && ZVsend(key, big.c_str(), 0) == 0) ++sent;
    EXPECT_EQ(sent, int(kMsgQueueBytes / (kMsgTextMax + 1)));
    EXPECT_EQ(count(log.text(), "warning: ZVsend: msgsend failed (" + big +
                                    "),  Resource temporarily unavailable\n"),
              1u);
}

// A reader that restarts removes its queue and makes it anew under the
// same key, with a new id: the sender's kept id must not lose it.
TEST_F(MsgQ, SendReachesAQueueMadeAnewUnderItsKey) {
    const int first = makeQueue("/tmp/http");
    const key_t key = ZVkeyOf("/tmp/http");
    ASSERT_GE(first, 0);
    ASSERT_EQ(ZVsend(key, "one", 0), 0);
    EXPECT_EQ(rawTake(first, 0)->bytes, std::string("one") + '\0');

    ASSERT_EQ(msgctl(first, IPC_RMID, nullptr), 0);
    const int second = makeQueue("/tmp/http");
    ASSERT_GE(second, 0);
    ASSERT_NE(second, first);
    LogTail quiet;
    ASSERT_EQ(ZVsend(key, "two", 0), 0);
    auto got = rawTake(second, 0);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bytes, std::string("two") + '\0');
    EXPECT_EQ(quiet.text(), "");

    // Gone without a new one: the look-up's line, as for a queue never
    // made; the queue made later is reached.
    LogTail log;
    ASSERT_EQ(msgctl(second, IPC_RMID, nullptr), 0);
    EXPECT_EQ(ZVsend(key, "three", 0), -1);
    EXPECT_EQ(
        count(log.text(), "warning: ZVsend: msgget failed (three),  No such file or directory\n"),
        1u);
    const int third = makeQueue("/tmp/http");
    ASSERT_GE(third, 0);
    ASSERT_EQ(ZVsend(key, "four", 0), 0);
    got = rawTake(third, 0);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bytes, std::string("four") + '\0');
}

TEST_F(MsgQ, ReceivingWholeTextsOnly) {
    ASSERT_EQ(ZVsrvrCommInit(), 0);
    const int q = ZVrecvQueueId();

    // The largest text, and a text that came without its terminator.
    ASSERT_EQ(rawSend(q, std::string(kMsgTextMax, 'b') + '\0'), 0);
    ASSERT_EQ(rawSend(q, std::string(kMsgTextMax, 'c'), MSG_TYPE_NOTIFY), 0);
    CommMsg* m = ZVrecv(0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::string(m->text), std::string(kMsgTextMax, 'b'));
    m = ZVrecv(0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type, MSG_TYPE_NOTIFY);
    EXPECT_EQ(std::string(m->text), std::string(kMsgTextMax, 'c'));

    // Anyone may write to the queue: longer messages are dropped with a line
    // each and the receive goes on with the next one.
    LogTail log;
    ASSERT_EQ(rawSend(q, std::string(kMsgTextMax + 1, 'd') + '\0'), 0);
    ASSERT_EQ(rawSend(q, std::string(3000, 'e')), 0);
    ASSERT_EQ(rawSend(q, std::string("next") + '\0'), 0);
    m = ZVrecv(1);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->text, "next");
    EXPECT_EQ(count(log.text(), "warning: ZVrecv: message of 1024 bytes or more dropped\n"), 2u);
    EXPECT_EQ(waiting(q), 0u);

    // An empty text gives none; so does an empty queue, with a line.
    ASSERT_EQ(rawSend(q, std::string(1, '\0')), 0);
    EXPECT_EQ(ZVrecv(1), nullptr);
    LogTail empty;
    EXPECT_EQ(ZVrecv(1), nullptr);
    const std::string line = empty.text();
    EXPECT_NE(line.find("warning: ZVrecv:"), std::string::npos) << line;
    EXPECT_NE(line.find(" failed, () errno 42(No message of desired type)\n"), std::string::npos)
        << line;

    for (int i = 0; i < 3; ++i) ASSERT_EQ(rawSend(q, "flushed"), 0);
    ASSERT_EQ(rawSend(q, std::string(2000, 'f')), 0);
    ZVrecvFlush();
    EXPECT_EQ(waiting(q), 0u);
}

TEST_F(MsgQ, TimedReceiveWindow) {
    ASSERT_EQ(ZVsrvrCommInit(), 0);
    const int q = ZVrecvQueueId();

    // Less than one step: none at once, and nothing is taken.
    ASSERT_EQ(rawSend(q, std::string("waiting") + '\0'), 0);
    int64_t t0 = realMs();
    EXPECT_EQ(ZVrecv_t(0, 400), nullptr);
    EXPECT_LT(realMs() - t0, 100);
    EXPECT_EQ(waiting(q), 1u);
    CommMsg* m = ZVrecv_t(0, 1000);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->text, "waiting");
    EXPECT_LT(realMs() - t0, 100);

    // 3000 ms: the window is 3 s and a message that arrives in its last
    // pause is still taken.
    plat::setClock(&kStepClock);
    gStepNow = 1000000;
    EXPECT_EQ(ZVrecv_t(0, 3000), nullptr);
    EXPECT_GE(gStepNow - 1000000, 3000);
    EXPECT_LT(gStepNow - 1000000, 3010);
    gStepNow = 1000000;
    gArrivalQueue = q;
    gArrivalAt = 1000000 + 3000;
    m = ZVrecv_t(0, 3499);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->text, "late");
    plat::setClock(nullptr);

    // On the real clock: a message in the window is returned as it comes,
    // and the window is rounded down to whole steps.
    std::thread sender([q, at = realMs() + 800] {
        std::this_thread::sleep_until(
            std::chrono::steady_clock::time_point(std::chrono::milliseconds(at)));
        rawSend(q, std::string("in time") + '\0');
    });
    t0 = realMs();
    m = ZVrecv_t(0, 1000);
    const int64_t took = realMs() - t0;
    sender.join();
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->text, "in time");
    EXPECT_LT(took, 1000);

    t0 = realMs();
    EXPECT_EQ(ZVrecv_t(0, 1499), nullptr);
    EXPECT_GE(realMs() - t0, 1000);
    EXPECT_LT(realMs() - t0, 1450);
}

TEST_F(MsgQ, RegistrationOpensTheQueueOfItsSlot) {
    struct Case {
        const char* name;
        const char* answer;
        const char* keyFile;
    };
    for (const Case& c : {Case{"adcMod412", "0", "/tmp/adc"}, Case{"clnt977", "3", "/tmp/clnt3"},
                          Case{"snmpd", "4", "/tmp/snmpd"}, Case{"http", "1", "/tmp/http"}}) {
        SCOPED_TRACE(c.name);
        clearRoot();
        ZVcommReset();
        FakeServer server;
        std::optional<ReqStruct> req;
        std::thread t([&] {
            req = server.take();
            if (req) server.answer(*req, c.answer);
        });
        EXPECT_EQ(ZVclientCommInit(c.name), 0);
        t.join();
        ASSERT_TRUE(req);
        EXPECT_STREQ(req->src, "registerSrc");
        EXPECT_STREQ(req->attrLabel, "register");
        EXPECT_STREQ(req->value, c.name);
        int own = queueOf(c.keyFile);
        ASSERT_GE(own, 0);
        EXPECT_EQ(ZVrecvQueueId(), own);
        EXPECT_EQ(fs::status(under(c.keyFile)).permissions(), fs::perms(plat::kIpcMode));
    }
}

TEST_F(MsgQ, RefusedRegistrationLeavesNoQueue) {
    FakeServer server;
    std::thread t([&] {
        if (auto req = server.take()) server.answer(*req, kRegisterFailed);
    });
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZVclientCommInit("clnt12"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Server rejected connection. Possible maximum clients reached.\n");
    t.join();
    EXPECT_EQ(ZVrecvQueueId(), -1);
}

// The slot number of the answer becomes part of a path: only a number is
// taken.
TEST_F(MsgQ, RegistrationAnswerMustBeASlotNumber) {
    for (const char* answer : {"3/../../victim", "", "3 "}) {
        SCOPED_TRACE(answer);
        FakeServer server;
        std::thread t([&] {
            if (auto req = server.take()) server.answer(*req, answer);
        });
        LogTail log;
        EXPECT_EQ(ZVclientCommInit("clnt5"), -1);
        t.join();
        EXPECT_EQ(ZVrecvQueueId(), -1);
        EXPECT_EQ(count(log.text(), "ZVclientCommInit: bad registry slot #" + std::string(answer) +
                                        "# for clnt5\n"),
                  1u);
    }
    EXPECT_FALSE(fs::exists(rootDir() + "/victim"));
    EXPECT_FALSE(fs::exists(under("/tmp/clnt3")));
}

TEST_F(MsgQ, RegistrationWithoutServerFailsAtOnce) {
    int64_t t0 = realMs();
    EXPECT_EQ(ZVclientCommInit("http"), -1);
    // A key file left by a server that is gone, without its queue.
    std::ofstream(under(kServerKeyFile)).flush();
    ZVcommReset();
    EXPECT_EQ(ZVclientCommInit("http"), -1);
    EXPECT_LT(realMs() - t0, 1000);
    EXPECT_EQ(ZVrecvQueueId(), -1);
}

// A busy server is waited for, with the request sent again every 5 s and
// one log line, until its queue is gone.
TEST_F(MsgQ, UnansweredRegistrationWaitsUntilTheServerQueueIsGone) {
    FakeServer server;
    plat::setClock(&kFastClock);
    LogTail log;
    std::vector<int> ids;
    std::thread t([&] {
        for (int i = 0; i < 5; ++i) {
            auto req = server.take();
            if (!req) return;
            EXPECT_STREQ(req->value, "http");
            ids.push_back(req->id);
        }
        msgctl(server.q, IPC_RMID, nullptr);
    });
    const int64_t t0 = plat::monotonicMs();
    EXPECT_EQ(ZVclientCommInit("http"), -1);
    EXPECT_GE(plat::monotonicMs() - t0, 20000);
    t.join();
    plat::setClock(nullptr);
    EXPECT_EQ(ZVrecvQueueId(), -1);
    // Every request carries the process's own id.
    EXPECT_EQ(ids, std::vector<int>(5, (int)getpid()));
    EXPECT_EQ(count(log.text(), "no registration answer for http yet, still waiting\n"), 1u);
    EXPECT_EQ(count(log.text(), "server queue gone, registration of http given up\n"), 1u);
}

// Answers of other clients that arrive during the wait go back onto the
// registration queue, unchanged, for their owners; the client takes the one
// with its own id. A later registration drops them, as nobody waits for
// them any more.
TEST_F(MsgQ, AnswersOfOthersGoBackForTheirOwners) {
    FakeServer server;
    const int reg = makeQueue(kServerRegKeyFile);
    ASSERT_GE(reg, 0);
    std::vector<std::string> others(2);
    std::thread t([&] {
        auto req = server.take();
        if (!req) return;
        ReqStruct other = *req;
        other.id = req->id + 1;
        server.answer(other, "7");
        server.answer(other, "6");
        server.answer(*req, "2");
        auto again = server.take();
        if (again) server.answer(*again, "3");
    });
    EXPECT_EQ(ZVclientCommInit("clnt42"), 0);
    EXPECT_EQ(ZVrecvQueueId(), queueOf("/tmp/clnt2"));
    std::vector<std::string> values;
    for (std::string& o : others) {
        auto got = rawTake(reg, 0);
        if (!got) break;
        EXPECT_EQ(got->type, MSG_TYPE_REQUEST);
        o = got->bytes;
        EXPECT_EQ(rawSend(reg, o), 0);
        NotifyStruct n{};
        EXPECT_EQ(parseResponseStr(o.c_str(), &n), 0);
        EXPECT_EQ(n.id, getpid() + 1);
        values.push_back(n.value);
    }
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<std::string>{"6", "7"}));

    ZVcommReset();
    EXPECT_EQ(ZVclientCommInit("clnt43"), 0);
    t.join();
    EXPECT_EQ(ZVrecvQueueId(), queueOf("/tmp/clnt3"));
    EXPECT_EQ(waiting(reg), 0u);
}

TEST_F(MsgQ, LateAnswerIsTakenOnRetry) {
    FakeServer server;
    plat::setClock(&kFastClock);
    std::thread t([&] {
        if (!server.take()) return;  // the first request goes unanswered
        if (auto req = server.take()) server.answer(*req, "2");
    });
    EXPECT_EQ(ZVclientCommInit("clnt40"), 0);
    t.join();
    plat::setClock(nullptr);
    EXPECT_EQ(ZVrecvQueueId(), queueOf("/tmp/clnt2"));
}

// An answer that nobody waited for (its client gave up) is not taken as the
// next client's.
TEST_F(MsgQ, StaleAnswerIsNotTaken) {
    FakeServer server;
    const int reg = makeQueue(kServerRegKeyFile);
    ASSERT_GE(reg, 0);
    ReqStruct old;
    initReqStruct(&old);
    server.answer(old, "7");
    std::thread t([&] {
        if (auto req = server.take()) server.answer(*req, "2");
    });
    EXPECT_EQ(ZVclientCommInit("clnt41"), 0);
    t.join();
    EXPECT_EQ(ZVrecvQueueId(), queueOf("/tmp/clnt2"));
    EXPECT_EQ(waiting(reg), 0u);
}

// Clients that register at the same moment each end up on the queue of the
// slot the server gave them.
TEST_F(MsgQ, ConcurrentRegistrationsKeepTheirOwnAnswers) {
    constexpr int kClients = 4;
    FakeServer server;
    std::vector<pid_t> pids;
    for (int i = 0; i < kClients; ++i) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string name = "clnt" + std::to_string(100 + i);
            const std::string own = "/tmp/clnt" + std::to_string(i + 1);
            bool ok =
                ZVclientCommInit(name.c_str()) == 0 && ZVrecvQueueId() == queueOf(own.c_str());
            _exit(ok ? 0 : 1);
        }
        pids.push_back(pid);
    }
    for (int i = 0; i < kClients; ++i) {
        auto req = server.take();
        ASSERT_TRUE(req);
        const int n = std::atoi(req->value + 4) - 100;
        server.answer(*req, std::to_string(n + 1).c_str());
    }
    const int64_t end = realMs() + 30000;
    for (pid_t pid : pids) {
        int status = -1;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (realMs() > end) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "client " << pid;
    }
}

// A send that the full server queue refuses ends the registration at once,
// and with it the exchange.
TEST_F(MsgQ, FullServerQueueFailsTheRegistrationAtOnce) {
    FakeServer server;
    const std::string big(kMsgTextMax, 'x');
    while (rawSend(server.q, big + '\0') == 0) {
    }
    LogTail log;
    const int64_t t0 = realMs();
    EXPECT_EQ(exitOf(startClient("http", kHttpKeyFile), 10000), 1);
    EXPECT_LT(realMs() - t0, 2000);
    EXPECT_EQ(count(log.text(), "warning: ZVsend: msgsend failed ("), 1u);

    // The next client begins at once and registers when the queue has room.
    while (rawTake(server.q, 0)) {
    }
    const pid_t next = startClient("clnt50", "/tmp/clnt1");
    auto req = server.take(10000);
    ASSERT_TRUE(req);
    server.answer(*req, "1");
    EXPECT_EQ(exitOf(next, 10000), 0);
}

// While the server is busy, a waiting client gives the exchange up after
// its first try: a second client begins, and both get their answers.
TEST_F(MsgQ, BusyServerLetsASecondClientBegin) {
    FakeServer server;
    plat::setClock(&kFastClock);
    const pid_t first = startClient("clnt60", "/tmp/clnt1");
    auto req = server.take(10000);
    ASSERT_TRUE(req);
    EXPECT_STREQ(req->value, "clnt60");
    const pid_t second = startClient("clnt61", "/tmp/clnt2");
    std::optional<ReqStruct> seen;
    const int64_t end = realMs() + 10000;
    while (!seen && realMs() < end) {
        auto r = server.take(int(std::max<int64_t>(end - realMs(), 0)));
        if (r && std::strcmp(r->value, "clnt61") == 0) seen = r;
    }
    plat::setClock(nullptr);
    ASSERT_TRUE(seen) << "the second client could not begin";
    server.answer(*seen, "2");
    EXPECT_EQ(exitOf(second, 10000), 0);
    server.answer(*req, "1");
    EXPECT_EQ(exitOf(first, 10000), 0);
}

// A client waits for a busy server only while the server's process (its
// line in the pid registry) lives.
TEST_F(MsgQ, RegistrationEndsWhenTheServerProcessIsGone) {
    FakeServer server;
    const pid_t srv = fork();
    ASSERT_GE(srv, 0);
    if (srv == 0) {
        for (;;) pause();
    }
    writeServerLine(srv);
    plat::setClock(&kFastClock);
    LogTail log;
    const pid_t client = startClient("http", kHttpKeyFile);
    plat::setClock(nullptr);
    EXPECT_TRUE(server.take(10000));
    kill(srv, SIGKILL);
    waitpid(srv, nullptr, 0);
    EXPECT_EQ(exitOf(client, 10000), 1);
    EXPECT_EQ(count(log.text(), "server process gone, registration of http given up\n"), 1u);
}

// Two clients that wait together, one of them after giving the exchange
// up, take each other's answers off the queue: round after round, with the
// answers in either order and repeated requests answered too, each ends up
// on the queue of its own slot.
TEST_F(MsgQ, ConcurrentRegistrationsNeverLoseAnAnswer) {
    FakeServer server;
    plat::setClock(&kFastClock);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // Requests that the last round's clients sent again after theirs
        // were taken are not this round's.
        while (rawTake(server.q, 0)) {
        }
        const pid_t a = startClient("clnt70", "/tmp/clnt1");
        std::vector<ReqStruct> got;
        auto firstOf = [&](const char* name) -> const ReqStruct* {
            for (const ReqStruct& r : got)
                if (std::strcmp(r.value, name) == 0) return &r;
            return nullptr;
        };
        const int64_t end = realMs() + 10000;
        pid_t b = -1;
        while (!(firstOf("clnt70") && firstOf("clnt71")) && realMs() < end) {
            auto r = server.take(int(std::max<int64_t>(end - realMs(), 0)));
            if (r) got.push_back(*r);
            if (b < 0 && firstOf("clnt70")) b = startClient("clnt71", "/tmp/clnt2");
        }
        ASSERT_TRUE(firstOf("clnt70") && firstOf("clnt71"));
        std::vector<ReqStruct> order = got;
        if (round % 2) std::reverse(order.begin(), order.end());
        for (const ReqStruct& r : order)
            server.answer(r, std::strcmp(r.value, "clnt70") == 0 ? "1" : "2");
        EXPECT_EQ(exitOf(a, 10000), 0);
        EXPECT_EQ(exitOf(b, 10000), 0);
    }
    plat::setClock(nullptr);
}

// A login's registration waits for the answer no longer than it asked, and
// tells why it failed: the server absent, its queue full, no answer.
TEST_F(MsgQ, BoundedRegistrationTellsWhyItFailed) {
    struct Case {
        const char* what;
        bool server;
        bool full;
        RegFailure why;
    };
    for (const Case& c : {Case{"absent", false, false, RegFailure::NoServer},
                          Case{"full", true, true, RegFailure::QueueFull},
                          Case{"silent", true, false, RegFailure::NotAnswering}}) {
        SCOPED_TRACE(c.what);
        clearRoot();
        ZVcommReset();
        std::optional<FakeServer> server;
        if (c.server) server.emplace();
        const std::string big(kMsgTextMax, 'x');
        while (c.full && rawSend(server->q, big + '\0') == 0) {
        }
        plat::setClock(&kFastClock);
        LogTail log;
        RegFailure why = RegFailure::None;
        const int64_t t0 = plat::monotonicMs();
        EXPECT_EQ(ZVclientRegister("clnt9", 8000, &why), -1);
        const int64_t took = plat::monotonicMs() - t0;
        plat::setClock(nullptr);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(ZVrecvQueueId(), -1);
        if (c.why == RegFailure::NotAnswering) {
            EXPECT_GE(took, 8000);
            EXPECT_LT(took, 10000);  // not a second try of 5 s
            EXPECT_EQ(count(log.text(), "no registration answer for clnt9 in 8000 ms, given up\n"),
                      1u);
            EXPECT_TRUE(server->take(0));  // the request, sent twice
            EXPECT_TRUE(server->take(0));
            EXPECT_FALSE(server->take(0));
        } else {
            EXPECT_LT(took, 1000 * kFast);
        }
    }
}

// A client that holds the exchange (stopped in it) delays another by a few
// seconds only: it goes on beside it and registers.
TEST_F(MsgQ, HeldExchangeDelaysARegistrationAFewSeconds) {
    FakeServer server;
    const int reg = makeQueue(kServerRegKeyFile);
    ASSERT_GE(reg, 0);
    plat::Fd holder(::open(under(kServerRegKeyFile).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(holder.valid());
    ASSERT_EQ(flock(holder.get(), LOCK_EX), 0);
    std::thread t([&] {
        if (auto req = server.take()) server.answer(*req, "2");
    });
    LogTail log;
    const int64_t t0 = realMs();
    EXPECT_EQ(ZVclientCommInit("clnt44"), 0);
    const int64_t took = realMs() - t0;
    t.join();
    EXPECT_EQ(ZVrecvQueueId(), queueOf("/tmp/clnt2"));
    EXPECT_GE(took, 2900);
    EXPECT_LT(took, 6000);
    EXPECT_EQ(count(log.text(),
                    "registration exchange held by another client for 3000 ms, "
                    "clnt44 goes on beside it\n"),
              1u);
}
