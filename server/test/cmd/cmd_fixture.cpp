/*
 * Gives the command tests a board to run on inside the device-test root. SetUp() rebuilds files,
 * EEPROM cells, globals, clock and notice queue before a test body starts; run() then hands a
 * request to getSysInfo() in this process, and the helpers read back what it left in files, cells,
 * journal and queue. FakeRtc answers device requests over a Unix socket from its own thread, so it
 * must exist before a command that needs the RTC. TearDown() removes what would outlive the test,
 * above all the System V queue.
 */
#include "cmd_fixture.h"

#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cmdargs.h"
#include "device/eeprom.h"
#include "device/network.h"
#include "device/sysdb.h"
#include "eeprom_env.h"
#include "msg/commxml.h"
#include "platform/eeprom_window.h"
#include "platform/netif.h"
#include "platform/rtc.h"
#include "platform/sim_device.h"
#include "platform/wallclock.h"
#include "server.h"
#include "standins.h"

namespace cmdtest {

namespace fs = std::filesystem;
namespace sd = plat::sim_device;

// The socket is bound and listening before the thread starts, so a client can connect as soon as
// the constructor returns. The unlink comes first because bind() fails on a path that still
// exists.
FakeRtc::FakeRtc(const rtc_time& t) : path_(host(plat::kRtcDevice)), time_(t) {
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::strncpy(sa.sun_path, path_.c_str(), sizeof sa.sun_path - 1);
    ::unlink(path_.c_str());
    listen_.reset(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    EXPECT_EQ(::bind(listen_.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    EXPECT_EQ(::listen(listen_.get(), 4), 0);
    thread_ = std::thread([this] { serve(); });
}

// The shutdown wakes the blocked accept4(), whose failure makes serve() return; only then can the
// join finish. Clients must have closed their connections, since serve() does not get back to
// accept4() before that.
FakeRtc::~FakeRtc() {
    ::shutdown(listen_.get(), SHUT_RDWR);
    thread_.join();
    ::unlink(path_.c_str());
}

// Serves one client at a time. SOCK_SEQPACKET keeps message borders, so one recv() is one request;
// a close or a message of another size ends that client.
void FakeRtc::serve() {
    for (;;) {
        plat::Fd c(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!c) return;
        sd::Request rq;
        while (::recv(c.get(), &rq, sizeof rq, 0) == ssize_t(sizeof rq)) {
            sd::Reply rp{};
            if (rq.request == sd::kOpenRequest) {
            } else if (failing) {
                // An open request is answered before this test, so with failing set the device
                // still opens and only the later request returns EIO.
                rp.error = EIO;
            } else if (rq.request == RTC_RD_TIME) {
                const int f[9] = {time_.tm_sec,  time_.tm_min,  time_.tm_hour,
                                  time_.tm_mday, time_.tm_mon,  time_.tm_year,
                                  time_.tm_wday, time_.tm_yday, time_.tm_isdst};
                std::memcpy(rp.arg, f, sizeof rp.arg);
            } else if (rq.request == RTC_SET_TIME) {
                time_ = rtc_time{rq.arg[0], rq.arg[1], rq.arg[2], rq.arg[3], rq.arg[4],
                                 rq.arg[5], rq.arg[6], rq.arg[7], rq.arg[8]};
                sets_++;
            } else {
                rp.error = ENOTTY;
            }
            ::send(c.get(), &rp, sizeof rp, MSG_NOSIGNAL);
        }
    }
}

std::string host(const std::string& boardPath) {
    return devtest::root() + boardPath;
}

void put(const std::string& boardPath, const std::string& text) {
    fs::create_directories(fs::path(host(boardPath)).parent_path());
    std::ofstream(host(boardPath), std::ios::trunc | std::ios::binary) << text;
}

std::string read(const std::string& boardPath) {
    std::ifstream in(host(boardPath), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The search resumes one character after a match, so overlapping matches count: "aa" is found
// twice in "aaa".
size_t count(const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) n++;
    return n;
}

// The length is passed explicitly, so zero bytes stay in the result. The range must lie inside the
// window; it is not checked here.
std::string cells(size_t offset, size_t length) {
    auto bytes = devtest::windowBytes();
    return std::string(reinterpret_cast<const char*>(bytes.data()) + kSysDbBase + offset, length);
}

// With no zero byte, find() gives npos and the full width is returned.
std::string storedText(size_t offset, size_t width) {
    std::string f = cells(offset, width);
    return f.substr(0, f.find('\0'));
}

void CmdTest::SetUp() {
    ASSERT_TRUE(installStandins(devtest::root(), ZELV_STANDIN));
    for (const char* p : {"/sim", "/tmp", "/mnt", "/etc/image", "/proc"}) fs::remove_all(host(p));
    for (const char* p : {"/tmp", "/mnt/images", "/sim/net", "/proc/net"})
        fs::create_directories(host(p));
    fs::remove(host(kStandinJournal));
    put(plat::kRouteFile, "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n");
    put(plat::kCmdlineFile, "console=ttyS0,115200 root=/dev/ram0 rw\n");
    ASSERT_TRUE(plat::writeSimIf("eth0", {"", "", "", "02:5a:45:4c:56:01", false}));
    // Opening with ios::in as well keeps the existing file and overwrites its bytes in place
    // instead of truncating it.
    std::ofstream(plat::eepromWindowFile(), std::ios::binary | std::ios::in)
        << std::string(kEepromSize, '\0');
    devtest::clearImage();
    // The server's globals live as long as the test process, so values of the previous test must
    // be wiped here.
    std::memset(&_sysinfo, 0, sizeof _sysinfo);
    std::snprintf(_sysinfo.interface, 50, "eth0");
    dev = -1;
    setenv("TZ", "UTC", 1);
    tzset();
    plat::FakeWallClock::install(1000000000);
    // A private queue stands for the agent's: the host's key 5000 is
    // shared with every other program on this host.
    put("/sim/notice.key", "");
    // ftok() derives the key from an existing file, hence the empty file put there first.
    key_t key = ::ftok(host("/sim/notice.key").c_str(), 'N');
    ASSERT_NE(key, -1);
    snmpNoticeKeyForTest(key);
    noticeQueue = ::msgget(key, IPC_CREAT | 0600);
    ASSERT_GE(noticeQueue, 0);
}

// Runs even if an ASSERT ended SetUp() early; noticeQueue is then still -1 and nothing is removed.
void CmdTest::TearDown() {
    plat::FakeWallClock::uninstall();
    network_exit();
    if (noticeQueue >= 0) ::msgctl(noticeQueue, IPC_RMID, nullptr);
}

// Reads until the queue is empty, so a second call counts only what was sent in between.
int CmdTest::notices() {
    struct {
        long type;
        char text[64];
    } m;
    int n = 0;
    while (::msgrcv(noticeQueue, &m, sizeof m.text, 0, IPC_NOWAIT) > 0) {
        EXPECT_STREQ(m.text, "database change");
        EXPECT_EQ(m.type, 1);
        n++;
    }
    return n;
}

std::string CmdTest::run(const char* label, const char* value, int* rc) {
    ReqStruct req{};
    req.id = 1;
    std::snprintf(req.src, sizeof req.src, "clnt77");
    std::snprintf(req.attrLabel, sizeof req.attrLabel, "%s", label);
    std::snprintf(req.value, sizeof req.value, "%s", value);
    NotifyStruct reply{};
    int r = getSysInfo(&req, &reply);
    if (rc) *rc = r;
    return reply.value;
}

std::string CmdTest::journal() {
    return read(kStandinJournal);
}

}  // namespace cmdtest
