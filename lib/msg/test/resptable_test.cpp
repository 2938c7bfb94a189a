#include "msg/resptable.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "msg/commxml.h"
#include "platform/clock.h"
#include "testsupport/temp_root.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kFakeStartMs = 1000000;  // a whole second of uptime

CommMsg message(const std::string& text) {
    CommMsg m{};
    m.type = MSG_TYPE_REQUEST;
    std::strncpy(m.text, text.c_str(), sizeof m.text - 1);
    return m;
}

// A reply of the server to request id of the web server.
CommMsg reply(int id, const char* value) {
    std::lock_guard<std::recursive_mutex> lock(commMutex());
    NotifyStruct n;
    initNotifyStruct(&n, nullptr);
    n.id = id;
    n.alarm = NOTIFY_NONE;
    std::strcpy(n.target, "http");
    std::strncpy(n.value, value, sizeof n.value - 1);
    n.value[sizeof n.value - 1] = '\0';
    return message(createResponseStr(&n));
}

CommMsg request(int id) {
    std::lock_guard<std::recursive_mutex> lock(commMutex());
    ReqStruct r;
    initReqStruct(&r);
    r.id = id;
    return message(createRequestStr(&r));
}

std::string valueOf(const CommMsg& m) {
    NotifyStruct n;
    return parseResponseStr(m.text, &n) == 0 ? n.value : "(no reply text)";
}

// The folders a root of these tests holds.
bool makeRootDirs(const testsupport::TempDir& root) {
    return root.ok() && root.makeDirs({"/tmp", "/var/run"});
}

class RespTable : public ::testing::Test {
   protected:
    void SetUp() override {
        plat::FakeClock::install(kFakeStartMs);
        initMsgQue();
    }
    void TearDown() override {
        initMsgQue();
        plat::FakeClock::uninstall();
    }
};

TEST_F(RespTable, RepliesAreFoundByIdAndClearedByReset) {
    ReplyWait wait3(3), wait4(4);
    EXPECT_EQ(isQueEmpty(), 1);
    EXPECT_EQ(cleanMsgFromQue(), -1);
    CommMsg req3 = request(3);
    ASSERT_EQ(insertMsgToQue(&req3), 0);
    CommMsg r4 = reply(4, "Successful");
    ASSERT_EQ(insertMsgToQue(&r4), 0);
    CommMsg r3 = reply(3, "-12.5");
    ASSERT_EQ(insertMsgToQue(&r3), 0);
    EXPECT_EQ(isQueEmpty(), 0);
    EXPECT_EQ(cleanMsgFromQue(), 0);  // nothing old enough: all stay

    // A request text with the id is no reply.
    CommMsg out;
    ASSERT_EQ(extractMsgFromQue(3, &out), 0);
    EXPECT_EQ(valueOf(out), "-12.5");
    ASSERT_EQ(extractMsgFromQue(4, &out), 0);
    EXPECT_EQ(valueOf(out), "Successful");
    ASSERT_EQ(extractMsgFromQue(4, &out), 0);  // the slot stays used
    EXPECT_EQ(extractMsgFromQue(9, &out), -1);

    EXPECT_EQ(resetMsgFromQue(4), 0);
    EXPECT_EQ(extractMsgFromQue(4, &out), -1);
    // Id 3: the request text comes first, then the reply.
    EXPECT_EQ(resetMsgFromQue(3), 0);
    EXPECT_EQ(extractMsgFromQue(3, &out), 0);
    EXPECT_EQ(resetMsgFromQue(3), 0);
    EXPECT_EQ(resetMsgFromQue(3), -1);
    EXPECT_EQ(isQueEmpty(), 1);
}

// Five awaited replies not yet taken fill the table; a sixth has nothing
// that may give way.
TEST_F(RespTable, FiveAwaitedRepliesFillTheTable) {
    std::vector<std::unique_ptr<ReplyWait>> waits;
    for (int id = 0; id <= kRespSlots; ++id) waits.push_back(std::make_unique<ReplyWait>(id));
    for (int id = 0; id < kRespSlots; ++id) {
        CommMsg m = reply(id, "v");
        ASSERT_EQ(insertMsgToQue(&m), 0) << id;
    }
    EXPECT_EQ(isQueFull(), 1);
    plat::FakeClock::advanceMs(30 * 1000);
    CommMsg sixth = reply(5, "v");
    EXPECT_EQ(insertMsgToQue(&sixth), -1);
    CommMsg out;
    EXPECT_EQ(extractMsgFromQue(5, &out), -1);
    EXPECT_EQ(extractMsgFromQue(4, &out), 0);
}

// Any text older than 30 s ages out, not only replies: texts that no
// sender claims (stray texts, request texts) must not block the table.
TEST_F(RespTable, EveryStaleSlotAgesOutOnePerInsert) {
    CommMsg stray = message("not a message text");
    CommMsg req = request(40);
    CommMsg late = reply(41, "late");
    ASSERT_EQ(insertMsgToQue(&stray), 0);
    ASSERT_EQ(insertMsgToQue(&req), 0);
    ASSERT_EQ(insertMsgToQue(&stray), 0);
    {
        ReplyWait gaveUp(41);  // stored while awaited, then never taken
        ASSERT_EQ(insertMsgToQue(&late), 0);
    }
    ASSERT_EQ(insertMsgToQue(&stray), 0);
    ASSERT_EQ(isQueFull(), 1);

    plat::FakeClock::advanceMs(31 * 1000);
    std::vector<std::unique_ptr<ReplyWait>> waits;
    for (int id = 1; id <= 5; ++id) waits.push_back(std::make_unique<ReplyWait>(id));
    for (int id = 1; id <= 5; ++id) {
        CommMsg r = reply(id, "fresh");
        ASSERT_EQ(insertMsgToQue(&r), 0) << id;
        EXPECT_EQ(isQueFull(), 1) << id;  // one old slot freed per insert
        CommMsg out;
        EXPECT_EQ(extractMsgFromQue(id, &out), 0) << id;
    }
    // All five old texts are gone, in slot order.
    CommMsg out;
    EXPECT_EQ(extractMsgFromQue(41, &out), -1);
    EXPECT_EQ(resetMsgFromQue(40), -1);
}

TEST_F(RespTable, AgeLimitIsMoreThanThirtySeconds) {
    ReplyWait wait(1);
    CommMsg old = reply(1, "old");
    ASSERT_EQ(insertMsgToQue(&old), 0);
    plat::FakeClock::advanceMs(30 * 1000 + 999);  // 30 whole seconds of uptime
    ASSERT_EQ(cleanMsgFromQue(), 0);
    CommMsg out;
    EXPECT_EQ(extractMsgFromQue(1, &out), 0);
    plat::FakeClock::advanceMs(1);
    ASSERT_EQ(cleanMsgFromQue(), 0);
    EXPECT_EQ(extractMsgFromQue(1, &out), -1);
}

// A reply that no request waits for is dropped on arrival, however many
// come: the table stays as it was.
TEST_F(RespTable, AReplyNobodyWaitsForTakesNoRoom) {
    ReplyWait wait(7);
    CommMsg mine = reply(7, "mine");
    ASSERT_EQ(insertMsgToQue(&mine), 0);
    for (int id = 100; id < 100 + 4 * kRespSlots; ++id) {
        CommMsg late = reply(id, "late");
        EXPECT_EQ(insertMsgToQue(&late), 0) << id;
    }
    CommMsg out;
    EXPECT_EQ(extractMsgFromQue(100, &out), -1);
    EXPECT_EQ(resetMsgFromQue(7), 0);
    EXPECT_EQ(isQueEmpty(), 1);
}

// An awaited reply that finds the table full takes the place of the oldest
// entry nobody waits for; entries that are awaited never give way.
TEST_F(RespTable, TheOldestUnclaimedEntryGivesWayToAnAwaitedReply) {
    ReplyWait waitA(50), waitB(51);
    CommMsg a = reply(50, "a");
    ASSERT_EQ(insertMsgToQue(&a), 0);  // the oldest of all, but awaited
    for (int id = 60; id < 60 + kRespSlots - 1; ++id) {
        plat::FakeClock::advanceMs(1000);
        CommMsg unclaimed = request(id);
        ASSERT_EQ(insertMsgToQue(&unclaimed), 0) << id;
    }
    ASSERT_EQ(isQueFull(), 1);
    // A text that is no reply does not push others out.
    CommMsg stray = message("not a message text");
    EXPECT_EQ(insertMsgToQue(&stray), -1);

    CommMsg b = reply(51, "b");
    ASSERT_EQ(insertMsgToQue(&b), 0);
    CommMsg out;
    ASSERT_EQ(extractMsgFromQue(51, &out), 0);
    EXPECT_EQ(valueOf(out), "b");
    ASSERT_EQ(extractMsgFromQue(50, &out), 0);
    EXPECT_EQ(valueOf(out), "a");
    EXPECT_EQ(resetMsgFromQue(60), -1);  // the oldest unclaimed one went
    for (int id = 61; id < 60 + kRespSlots - 1; ++id) EXPECT_EQ(resetMsgFromQue(id), 0) << id;
}

// Synchronous requests against a real server queue under a temporary root;
// a thread of the test plays the server and answers through the table as
// the receive thread of a client does.
class SendRecv : public ::testing::Test {
   protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<testsupport::TempDir>("resptable_test");
        ASSERT_TRUE(makeRootDirs(*dir_));
        root_ = dir_->path();
        std::ofstream(root_ + kServerKeyFile).flush();
        key_t key = ftok((root_ + kServerKeyFile).c_str(), kQueueProjId);
        ASSERT_NE(key, -1);
        queue_ = msgget(key, IPC_CREAT | 0666);
        ASSERT_NE(queue_, -1) << std::strerror(errno);
    }
    static void TearDownTestSuite() {
        if (queue_ != -1) msgctl(queue_, IPC_RMID, nullptr);
        queue_ = -1;
        dir_.reset();
    }
    void SetUp() override {
        ASSERT_NE(queue_, -1);
        env_.emplace(root_);
        ZVcommReset();  // the server key of this root, not a cached one
        fs::remove(root_ + kDownloadFlagPath);
        drain();
        initMsgQue();
        plat::FakeClock::install(kFakeStartMs);
    }
    void TearDown() override {
        if (server_.joinable()) server_.join();
        plat::FakeClock::uninstall();
        initMsgQue();
        drain();
        ZVcommReset();
        env_.reset();
    }

    // Next request on the server queue within the deadline (real time).
    static bool takeRequest(ReqStruct* req, std::chrono::milliseconds deadline) {
        auto end = std::chrono::steady_clock::now() + deadline;
        CommMsg m{};
        while (msgrcv(queue_, &m, sizeof m.text, 0, IPC_NOWAIT) < 0) {
            if (errno != ENOMSG || std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return parseRequestStr(m.text, req) == 0;
    }

    static void drain() {
        CommMsg m;
        while (queue_ != -1 && msgrcv(queue_, &m, sizeof m.text, 0, IPC_NOWAIT) >= 0) {
        }
    }

    // Serves one request: the answer's value, or no answer for nullptr.
    void serve(const char* value) {
        server_ = std::thread([this, value] {
            got_ = takeRequest(&seen_, std::chrono::seconds(10));
            if (!got_ || !value) return;
            std::lock_guard<std::recursive_mutex> lock(commMutex());
            NotifyStruct n;
            initNotifyStruct(&n, &seen_);
            std::strncpy(n.value, value, sizeof n.value - 1);
            n.value[sizeof n.value - 1] = '\0';
            CommMsg m = message(createResponseStr(&n));
            insertMsgToQue(&m);
        });
    }

    static AttrCli row(const char* label, int numIndex) {
        AttrCli r{};
        std::strcpy(r.baseLabel, label);
        r.numIndex = numIndex;
        return r;
    }

    static inline std::unique_ptr<testsupport::TempDir> dir_;
    static inline std::string root_;
    std::optional<testsupport::RootEnv> env_;
    static inline int queue_ = -1;
    std::thread server_;
    bool got_ = false;
    ReqStruct seen_{};
};

TEST_F(SendRecv, ReplyIsFoundAsSoonAsItIsStored) {
    struct Case {
        int numIndex;
        int index;
        int sent;  // index the request carries
    } cases[] = {{0, 7, 1}, {4, 7, 7}, {1, 3, 3}};
    for (const Case& c : cases) {
        AttrCli r = row("RxPower", c.numIndex);
        serve("-3.5");
        char out[32];
        int64_t t0 = plat::monotonicMs();
        auto real0 = std::chrono::steady_clock::now();
        EXPECT_STREQ(sendRecvMsg(&r, 3, c.index, "12", out, sizeof out, 2), "-3.5");
        // Woken by the insert: sooner than the first look of the 0.3 s
        // polling, and without a pause of the clock.
        EXPECT_LT(std::chrono::steady_clock::now() - real0, std::chrono::milliseconds(300));
        EXPECT_EQ(plat::monotonicMs() - t0, 0);
        server_.join();
        ASSERT_TRUE(got_);
        EXPECT_EQ(seen_.index, c.sent) << "numIndex " << c.numIndex;
        EXPECT_STREQ(seen_.attrLabel, "RxPower");
        EXPECT_STREQ(seen_.value, "12");
        EXPECT_STREQ(seen_.src, commXmlSource());
        EXPECT_EQ(seen_.slot, 3);
        EXPECT_EQ(seen_.system, 2);
        EXPECT_EQ(isQueEmpty(), 1);  // the sender cleared its reply
    }
}

TEST_F(SendRecv, ValueIsCutToTheOutSize) {
    AttrCli r = row("Hostname", 0);
    serve("abcdefghij");
    char out[5];
    EXPECT_STREQ(sendRecvMsg(&r, 0, 1, "", out, sizeof out, 1), "abcd");
}

TEST_F(SendRecv, NoReplyTimesOutAfterTheWaitAndTheLateReplyTakesNoRoom) {
    AttrCli r = row("RxPower", 1);
    serve(nullptr);
    char out[32];
    int64_t t0 = plat::monotonicMs();
    EXPECT_STREQ(sendRecvMsg(&r, 1, 1, "", out, sizeof out, 2), "timeout");
    // From a whole second: looks every 0.3 s until the uptime is 3 s on.
    EXPECT_EQ(plat::monotonicMs() - t0, 3000);
    server_.join();
    ASSERT_TRUE(got_);

    CommMsg late = reply(seen_.id, "late");
    EXPECT_EQ(insertMsgToQue(&late), 0);
    CommMsg out2;
    EXPECT_EQ(extractMsgFromQue(seen_.id, &out2), -1);
    EXPECT_EQ(isQueEmpty(), 1);
}

// Many late replies of requests that gave up come before the awaited one,
// as after a stall of the line card: the awaited reply is still taken.
TEST_F(SendRecv, AnAwaitedReplyFindsRoomAfterManyLateOnes) {
    AttrCli r = row("RxPower", 1);
    for (int gaveUp = 0; gaveUp < 2; ++gaveUp) {
        serve(nullptr);
        char out[32];
        EXPECT_STREQ(sendRecvMsg(&r, 1, 1, "", out, sizeof out, 2), "timeout");
        server_.join();
    }
    const int firstLate = seen_.id - 1;
    server_ = std::thread([this, firstLate] {
        got_ = takeRequest(&seen_, std::chrono::seconds(10));
        if (!got_) return;
        for (int k = 0; k < 4 * kRespSlots; ++k) {
            CommMsg late = reply(firstLate + k % 2, "late");
            insertMsgToQue(&late);
            CommMsg stranger = reply(seen_.id + 1 + k, "stranger");
            insertMsgToQue(&stranger);
        }
        CommMsg mine = reply(seen_.id, "-7.5");
        insertMsgToQue(&mine);
    });
    char out[32];
    EXPECT_STREQ(sendRecvMsg(&r, 1, 1, "", out, sizeof out, 2), "-7.5");
    server_.join();
    EXPECT_EQ(isQueEmpty(), 1);
}

// Requests of several threads at once, each answer among late ones of
// others: every thread gets its own value (run under the thread sanitizer
// as well).
TEST_F(SendRecv, ConcurrentRequestsEachGetTheirOwnReply) {
    plat::FakeClock::uninstall();  // the threads wait on the real clock
    constexpr int kThreads = 4;
    constexpr int kEach = 10;
    server_ = std::thread([] {
        for (int n = 0; n < kThreads * kEach; ++n) {
            ReqStruct req;
            if (!takeRequest(&req, std::chrono::seconds(10))) return;
            CommMsg late = reply(req.id + 100000, "late");
            insertMsgToQue(&late);
            CommMsg mine = reply(req.id, req.value);
            insertMsgToQue(&mine);
        }
    });
    std::vector<std::thread> clients;
    std::atomic<int> wrong{0};
    for (int c = 0; c < kThreads; ++c) {
        clients.emplace_back([c, &wrong] {
            AttrCli r = row("RxPower", 1);
            for (int i = 0; i < kEach; ++i) {
                const std::string value = std::to_string(c) + "." + std::to_string(i);
                char out[32];
                sendRecvMsg(&r, 1, 1, value.c_str(), out, sizeof out, 2);
                if (value != out) ++wrong;
            }
        });
    }
    for (std::thread& t : clients) t.join();
    server_.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(isQueEmpty(), 1);
    plat::FakeClock::install(kFakeStartMs);  // as TearDown expects
}

TEST_F(SendRecv, DownloadInProgressAnswersNAAndSendsNothing) {
    std::ofstream(root_ + kDownloadFlagPath) << "Download in progress\n";
    ASSERT_EQ(isDownloadInProgress(), 1);
    AttrCli r = row("RxPower", 1);
    char out[32];
    EXPECT_STREQ(sendRecvMsg(&r, 1, 1, "", out, sizeof out, 2), "NA");
    ReqStruct req;
    EXPECT_FALSE(takeRequest(&req, std::chrono::milliseconds(0)));
}

TEST_F(SendRecv, DownloadFlagReadsTheFirstLine) {
    struct Case {
        const char* text;  // nullptr: no file
        int inProgress;
    } cases[] = {
        {nullptr, 0},
        {"Successful\n", 0},
        {"Download in progress", 1},
        {"Upgrade in progress, wait\nSuccessful\n", 1},
        {"Failed\nin progress\n", 0},
    };
    for (const Case& c : cases) {
        fs::remove(root_ + kDownloadFlagPath);
        if (c.text) std::ofstream(root_ + kDownloadFlagPath) << c.text;
        EXPECT_EQ(isDownloadInProgress(), c.inProgress) << (c.text ? c.text : "(no file)");
    }
}

TEST_F(SendRecv, MissingServerQueueAnswersNA) {
    key_t key = ftok((root_ + kServerKeyFile).c_str(), kQueueProjId);
    ASSERT_EQ(msgctl(queue_, IPC_RMID, nullptr), 0);
    AttrCli r = row("RxPower", 1);
    char out[32];
    int64_t t0 = plat::monotonicMs();
    EXPECT_STREQ(sendRecvMsg(&r, 1, 1, "", out, sizeof out, 2), "NA");
    EXPECT_EQ(plat::monotonicMs() - t0, 0);  // no wait for a reply
    queue_ = msgget(key, IPC_CREAT | 0666);
    ASSERT_NE(queue_, -1);
}

class PidRegistry : public ::testing::Test {
   protected:
    void SetUp() override { ASSERT_TRUE(tmp_.ok()); }
    std::string registry() {
        std::ifstream in(root_ + kPidRegistryPath);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    testsupport::TempRoot tmp_{"pidreg_test", {"/tmp", "/var/run"}};
    const std::string root_ = tmp_.dir();
};

TEST_F(PidRegistry, ServerStartsTheFileOthersAppend) {
    std::ifstream cmdline("/proc/self/cmdline");
    std::string name;
    std::getline(cmdline, name, '\0');
    ASSERT_NE(name.find("msg_test"), std::string::npos);
    std::string line = std::to_string(getpid()) + " " + name + "\n";

    std::ofstream(root_ + kPidRegistryPath) << "99 stale\n";
    ASSERT_EQ(procStorePid("w"), 0);
    EXPECT_EQ(registry(), line);
    ASSERT_EQ(procStorePid("a"), 0);
    EXPECT_EQ(registry(), line + line);
}

TEST_F(PidRegistry, FailuresGiveMinusOne) {
    EXPECT_EQ(procStorePid(nullptr), -1);
    // A line that cannot be written is no registration.
    fs::create_symlink("/dev/full", root_ + kPidRegistryPath);
    EXPECT_EQ(procStorePid("a"), -1);
    fs::remove_all(root_ + "/var/run");
    EXPECT_EQ(procStorePid("a"), -1);
}

}  // namespace
