#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "fake_routes.h"
#include "modmsg/channels.h"
#include "modmsg/timers.h"
#include "platform/fd.h"
#include "platform/log.h"
#include "rx_internal.h"
#include "seams.h"
#include "testsupport/temp_root.h"

namespace {

using fake::Bytes;
using Clock = std::chrono::steady_clock;

// A datagram client bound under the root.
struct Client {
    plat::Fd fd;
    explicit Client(const std::string& path) : fd(socket(AF_UNIX, SOCK_DGRAM, 0)) {
        sockaddr_un a = addr(path);
        unlink(path.c_str());
        EXPECT_EQ(bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    static sockaddr_un addr(const std::string& path) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        return a;
    }
    void send(const std::string& to, const Bytes& b) {
        sockaddr_un a = addr(to);
        ASSERT_EQ(
            sendto(fd.get(), b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a),
            ssize_t(b.size()));
    }
    // A waiting datagram, or nothing.
    Bytes take() {
        uint8_t buf[512];
        ssize_t n = recv(fd.get(), buf, sizeof buf, MSG_DONTWAIT);
        return n < 0 ? Bytes{} : Bytes(buf, buf + n);
    }
};

int recvEndpoint(int, uint8_t* dst, uint16_t limit, int* count) {
    return AS99_RecvBlock(dst, limit, count);
}
int sendEndpoint(_MsgBuf* f, uint16_t count, int* sent) {
    return AS99_SendBlock(f->bytes(), count, sent);
}
// Answers every command with the data reply "OK".
int answerOk(_MsgBuf* f) {
    f->payload[0] = 'O';
    f->payload[1] = 'K';
    f->setLength(kMsgLengthMin + 2);
    MsgAddress a = f->address();
    a.setKind(kMsgKindGateway);
    f->setAddress(a);
    msg_composeResponse(f);
    int sent;
    return AS99_SendBlock(f->bytes(), uint16_t(f->wireSize()), &sent);
}

struct Endpoint : ::testing::Test {
    testsupport::TempRoot root{"modmsg-test", {"/tmp", "/dev"}};
    std::string server = root.path("/tmp/ZelvSrvr");

    void SetUp() override {
        ASSERT_TRUE(root.ok());
        fake::install();
        MsgRoutes r = msg_routes();
        r.recvBlock = recvEndpoint;
        r.sendBlock = sendEndpoint;
        r.checkAndParse = answerOk;
        r.hubId = [] { return 6; };
        msg_setRoutes(r);
        AS99_Init();
    }
    void TearDown() override {
        as99Close();
        fake::uninstall();
    }
    // Runs endpoint receive steps until the client holds an answer.
    static Bytes serveUntilAnswered(Client& c) {
        auto deadline = Clock::now() + std::chrono::seconds(2);
        while (Clock::now() < deadline) {
            msg_RxProc(kMsgChanEndpoint);
            Bytes b = c.take();
            if (!b.empty()) return b;
        }
        return {};
    }
};

TEST_F(Endpoint, FrameInTwoDatagramsIsAnsweredToItsSender) {
    Client a(root.path("/tmp/ZelvClnt")), b(root.path("/tmp/other"));
    Bytes req = fake::frame(MsgAddress::make(3, 3, 7, 0), 5, kMsgCmdGet, Bytes(190, 7));
    a.send(server, Bytes(req.begin(), req.begin() + 150));
    a.send(server, Bytes(req.begin() + 150, req.end()));
    Bytes ans = serveUntilAnswered(a);
    ASSERT_EQ(ans.size(), 16u);
    _MsgBuf f;
    std::memcpy(&f, ans.data(), ans.size());
    EXPECT_TRUE(msgFrameValid(f));
    EXPECT_EQ(f.type(), kMsgTypeResponse);
    EXPECT_EQ(f.sequence(), 9);
    EXPECT_EQ(f.payload[0], 'O');

    // The next sender gets its own answer; the first one gets nothing more.
    b.send(server, fake::frame(MsgAddress::make(3, 3, 7, 0), 6, kMsgCmdGet));
    ans = serveUntilAnswered(b);
    ASSERT_EQ(ans.size(), 16u);
    EXPECT_EQ(ans[11], 6);
    EXPECT_TRUE(a.take().empty());
}

TEST_F(Endpoint, RequestNamingTheSerialChannelIsAnsweredHere) {
    Client a(root.path("/tmp/ZelvClnt"));
    // Channel field 1 with the unit's hub id: accepted, and answered on the
    // endpoint because the channel field is rewritten on arrival.
    a.send(server, fake::frame(MsgAddress::make(6, 0, 1, 0), 2, kMsgCmdGet));
    Bytes ans = serveUntilAnswered(a);
    ASSERT_EQ(ans.size(), 16u);
    EXPECT_EQ(MsgAddress{msgGetBe16(&ans[2])}.channel(), kMsgChanEndpoint);

    Bytes bad = fake::frame(MsgAddress::make(6, 0, 1, 0), 2, kMsgCmdGet);
    bad[4] ^= 0x10;
    a.send(server, bad);
    ans = serveUntilAnswered(a);
    ASSERT_EQ(ans.size(), 14u);
    EXPECT_EQ(ans[13], kMsgCmdNak);
    EXPECT_EQ(MsgAddress{msgGetBe16(&ans[2])}.channel(), kMsgChanEndpoint);
}

TEST_F(Endpoint, ReceiveTakesAtMostTheRoomAndTwoHundredBytes) {
    Client a(root.path("/tmp/ZelvClnt"));
    uint8_t buf[300];
    int n = -1;
    auto t0 = Clock::now();
    EXPECT_EQ(AS99_RecvBlock(buf, sizeof buf, &n), kMsgNoData);
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(100));
    EXPECT_EQ(n, 0);

    struct Case {
        size_t datagram;
        uint16_t room;
        int taken;
    } cases[] = {{250, 300, 200}, {250, 50, 50}, {120, 300, 120}};
    for (const Case& c : cases) {
        a.send(server, Bytes(c.datagram, 0x33));
        std::memset(buf, 0, sizeof buf);
        auto deadline = Clock::now() + std::chrono::seconds(2);
        int rc;
        while ((rc = AS99_RecvBlock(buf, c.room, &n)) == kMsgNoData && Clock::now() < deadline) {
        }
        ASSERT_EQ(rc, kMsgOk);
        EXPECT_EQ(n, c.taken) << c.datagram << " bytes into room " << c.room;
        EXPECT_EQ(buf[c.taken], 0) << "nothing written past what was taken";
    }
}

TEST_F(Endpoint, DrainStopsOnAnyFailure) {
    Client a(root.path("/tmp/ZelvClnt"));
    for (int i = 0; i < 3; ++i) a.send(server, Bytes(40, uint8_t(i)));
    EXPECT_EQ(AS99_ClearRxBuf(), kMsgOk);
    uint8_t buf[200];
    int n;
    EXPECT_EQ(AS99_RecvBlock(buf, sizeof buf, &n), kMsgNoData);

    // Without a socket every receive fails: the drain ends instead of spinning.
    as99Close();
    EXPECT_EQ(AS99_ClearRxBuf(), kMsgOk);
    EXPECT_EQ(AS99_RecvBlock(buf, sizeof buf, &n), kMsgFault);
    EXPECT_EQ(AS99_SendBlock(buf, 14, &n), kMsgFault);
}

// The endpoint's thread waits without a time-out and without the channel's
// lock: a datagram that arrives after it began to wait is received and
// answered, and the tick's rewind of the channel meanwhile does not wait.
TEST_F(Endpoint, ThreadWaitingBeforeTheDatagramArrivesServesIt) {
    Client a(root.path("/tmp/ZelvClnt"));
    std::atomic<bool> waiting{false};
    std::atomic<pid_t> tid{0};
    std::thread serve([&] {
        tid = pid_t(::syscall(SYS_gettid));
        waiting = true;
        EXPECT_EQ(AS99_ServeStep(), kMsgOk);
    });
    // Blocked in its wait: the thread sleeps in the kernel.
    auto deadline = Clock::now() + std::chrono::seconds(5);
    auto asleep = [&] {
        if (!waiting) return false;
        std::ifstream st("/proc/self/task/" + std::to_string(tid.load()) + "/stat");
        std::string all((std::istreambuf_iterator<char>(st)), {});
        size_t close = all.rfind(')');
        return close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'S';
    };
    while (!asleep() && Clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(asleep());
    msgRxTick(kMsgChanEndpoint);  // takes the channel's lock: not held by the wait
    a.send(server, fake::frame(MsgAddress::make(3, 3, 7, 0), 5, kMsgCmdGet));
    serve.join();
    Bytes ans;
    while (ans.empty() && Clock::now() < deadline) {
        pollfd p{a.fd.get(), POLLIN, 0};
        ::poll(&p, 1, 100);
        ans = a.take();
    }
    ASSERT_EQ(ans.size(), 16u);
    EXPECT_EQ(ans[11], 5);

    as99Close();
    EXPECT_EQ(AS99_ServeStep(), kMsgFault) << "no socket: the serving stops instead of spinning";
}

// The endpoint's thread does not end while the process goes on: once the
// endpoint is gone the process ends with its log line (a forked child,
// logging into this test's root).
TEST_F(Endpoint, ServingThreadEndsTheProcessWhenTheEndpointIsGone) {
    GTEST_FLAG_SET(death_test_style, "fast");
    std::filesystem::create_directories(root.path("/var/log"));
    EXPECT_DEATH(
        {
            as99Close();
            AS99_Serve();
        },
        "");
    std::ifstream log(root.path(plat::kLogFile));
    std::string all((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(all.find("IPC_AliveThread: the endpoint is gone"), std::string::npos) << all;
}

TEST_F(Endpoint, SendWithoutAPeerFails) {
    // Nothing was received yet: there is no one to answer.
    uint8_t buf[14] = {};
    int n = 0;
    EXPECT_EQ(AS99_SendBlock(buf, sizeof buf, &n), kMsgFault);
    EXPECT_LT(n, 0);
}

TEST(EndpointBind, StaleFileIsReplaced) {
    testsupport::TempRoot root("modmsg-test", {"/tmp", "/dev"});
    ASSERT_TRUE(root.ok());
    std::string p = root.path("/tmp/ZelvSrvr");
    { Client stale(p); }
    int fd = open_socket("/tmp/ZelvSrvr");
    ASSERT_GE(fd, 0);
    close(fd);
    // A path that no socket address can hold is refused.
    std::string longName = "/tmp/" + std::string(120, 'x');
    EXPECT_EQ(open_socket(longName.c_str()), -1);
}

}  // namespace
