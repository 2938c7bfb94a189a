// The server's own commands on a virtual chassis: network settings at start
// and on change, date, stored and SNMP settings with snmpd-morv, download
// from the FTP fixture, reboot as a power cycle; and what never reaches the
// host (clock, host name, network).
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "chassis.h"
#include "device/eeprom.h"
#include "device/sysdb.h"
#include "helpers/peer_text.h"
#include "launch.h"
#include "msg/commxml.h"
#include "msg/msgq.h"
#include "platform/eeprom_window.h"
#include "platform/ipc_access.h"
#include "platform/netif.h"
#include "session.h"
#include "standins.h"

namespace {

using namespace systest;
namespace fs = std::filesystem;

class ServerCmdsTest : public ChassisTest {
   protected:
    Proc* client = nullptr;
    std::string clientName;
    int nextId = 700;

    void boot(const std::vector<std::string>& skip = {}) {
        startChassis(kMorvessa, false, {}, skip, {{"ZELV_ADMIN_PASSWORD", "ftp-Pass.1"}});
        ASSERT_FALSE(HasFailure());
        client = &startPeerClient(&clientName);
        ASSERT_FALSE(HasFailure());
    }
    void TearDown() override {
        if (client) stop(*client);
        ChassisTest::TearDown();
    }

    // One command to the server; the reply's value, or "(no reply)".
    std::string ask(const char* label, const std::string& value, Ms wait = 10000ms) {
        ReqStruct r{};
        r.id = nextId++;
        r.index = r.slot = 1;
        r.system = kMorvessa.bit;
        std::snprintf(r.src, sizeof r.src, "%s", clientName.c_str());
        std::snprintf(r.attrLabel, sizeof r.attrLabel, "%s", label);
        std::snprintf(r.value, sizeof r.value, "%s", value.c_str());
        if (!send(*client, "raw " + peertext::escape(createRequestStr(&r)) + "\n"))
            return "(no send)";
        std::string found = "(no reply)";
        waitUntil(
            [&] {
                auto reply = peerReply(out(*client), r.id);
                if (reply) found = *reply;
                return reply.has_value();
            },
            wait);
        return found;
    }

    std::string cellsAt(size_t offset, size_t width) {
        std::string all = readFile(path(plat::kEepromWindowPath));
        if (all.size() < kSysDbBase + offset + width) return "";
        std::string f = all.substr(kSysDbBase + offset, width);
        return f.substr(0, f.find('\0'));
    }
    std::string journal() { return readFile(path(kStandinJournal)); }
    std::string snmpJournal() { return readFile(path(kSnmpdJournal)); }
};

// The wall clock's distance from the monotonic clock: moves only when
// somebody sets the host's clock.
double hostClockOffset() {
    timespec real, mono;
    clock_gettime(CLOCK_REALTIME, &real);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    return double(real.tv_sec - mono.tv_sec) + double(real.tv_nsec - mono.tv_nsec) / 1e9;
}

std::string hostName() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

TEST_F(ServerCmdsTest, NetworkDateAndSettingsNeverReachTheHost) {
    const double clockBefore = hostClockOffset();
    const std::string nameBefore = hostName();
    const std::string routesBefore = readFile("/proc/net/route");
    boot();
    // The stored (default) settings applied at start, the host name set.
    EXPECT_NE(journal().find("ifconfig eth0 192.168.1.200 netmask 255.255.255.0\n"),
              std::string::npos)
        << journal();
    const std::string eth0 = readFile(path("/sim/net/eth0"));
    EXPECT_NE(eth0.find("address 192.168.1.200\n"), std::string::npos) << eth0;
    EXPECT_NE(eth0.find("up 1\n"), std::string::npos) << eth0;
    EXPECT_EQ(readFile(path(plat::kHostnameFile)), "Zelv\n");

    EXPECT_EQ(ask("network", "10.0.0.5 255.255.255.0 10.0.0.1"), "Successful");
    EXPECT_EQ(cellsAt(offsetof(SysInfo, ipAddress), 50), "10.0.0.5");
    std::string shown = ask("network", "");
    EXPECT_NE(shown.find("IpAddr: 10.0.0.5 "), std::string::npos) << shown;
    EXPECT_NE(shown.find("Gateway: 10.0.0.1 "), std::string::npos) << shown;

    EXPECT_EQ(ask("date", "02/29/2024 10:00:00"), "");
    EXPECT_EQ(ask("date", "02/30/2024 10:00:00"), "Invalid input");
    std::string now = ask("date", "");
    EXPECT_EQ(now.rfind("02/29/2024 10:0", 0), 0u) << now;

    EXPECT_EQ(ask("hostname", "web-01"), "Successful");
    EXPECT_EQ(readFile(path(plat::kHostnameFile)), "web-01\n");
    EXPECT_TRUE(waitUntil([&] {
        return snmpJournal().find("settings hostname=web-01 ") != std::string::npos;
    })) << snmpJournal();
    EXPECT_EQ(ask("Community", "add ops rw"), "Successful");
    EXPECT_EQ(ask("TrapAddr", "add 10.0.0.9"), "Successful");
    EXPECT_TRUE(waitUntil([&] {
        return snmpJournal().find(
                   "communities=ops:rw trapcommunity=kelvup "
                   "trapaddr=10.0.0.9,0.0.0.0") != std::string::npos;
    })) << snmpJournal();

    // Nothing of it reached the host.
    EXPECT_NEAR(hostClockOffset(), clockBefore, 1.0);
    EXPECT_EQ(hostName(), nameBefore);
    EXPECT_EQ(readFile("/proc/net/route"), routesBefore);
}

TEST_F(ServerCmdsTest, DownloadFromTheFtpFixture) {
    boot();
    const std::string image = readFile(path("/sim/ftp/images.example/images/vmlinux-initrd.img"));
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(ask("download", "zelv wrong images.example images/vmlinux-initrd.img"), "Failed");
    EXPECT_EQ(ask("download", ""), "Failed");
    EXPECT_FALSE(fs::exists(path("/mnt/images/vmlinux-initrd.img")));
    EXPECT_EQ(ask("download", "zelv ftp-Pass.1 images.example images/vmlinux-initrd.img", 60000ms),
              "Successful");
    EXPECT_EQ(readFile(path("/mnt/images/vmlinux-initrd.img")), image);
    EXPECT_EQ(ask("download", "zelv ftp-Pass.1 images.example images/rescue.img rescue", 60000ms),
              "Successful");
    EXPECT_TRUE(fs::exists(path("/mnt/images/rescue.img")));
    EXPECT_EQ(ask("download", ""), "Successful");
    EXPECT_EQ(journal().find("ftp-Pass.1"), std::string::npos);
    EXPECT_EQ(log().find("ftp-Pass.1"), std::string::npos);
    EXPECT_EQ(ask("FwVer", ""), "1.2");
}

// The board's watchdog journal: the milliseconds of every kick.
std::vector<long> kicks(const std::string& answer) {
    std::vector<long> out;
    std::istringstream in(answer);
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        long ms;
        std::string event;
        if (w >> ms >> event && event == "kick") out.push_back(ms);
    }
    return out;
}

TEST_F(ServerCmdsTest, AStalledDownloadFailsWithinItsLimitWhileTheWatchdogIsKicked) {
    boot();
    addFile(std::string(kStandinFaults) + "/wget", "stall\n");
    ASSERT_EQ(board({"watchdog", "clear"}).rfind("OK", 0), 0u);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ask("download", "zelv ftp-Pass.1 images.example images/vmlinux-initrd.img", 60000ms),
              "Failed");
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(45));
    EXPECT_GE(took, std::chrono::seconds(29)) << "wget's --timeout=30 ends the fetch";
    std::vector<long> k = kicks(board({"watchdog"}));
    ASSERT_GE(k.size(), 25u) << board({"watchdog"});
    for (size_t i = 1; i < k.size(); i++) EXPECT_LT(k[i] - k[i - 1], 2500) << "kick " << i;
    EXPECT_EQ(readFile(path("/tmp/download")), "Failed");
    EXPECT_FALSE(fs::exists(path("/tmp/vmlinux-initrd.img.bak")));
}

TEST_F(ServerCmdsTest, WithoutTheAgentAFullNoticeQueueFailsChangesButKeepsThem) {
    boot({"snmpd"});
    // The queue of key 5000, as an agent that never reads leaves it.
    int q = ::msgget(5000, IPC_CREAT | 0666);
    ASSERT_GE(q, 0);
    struct {
        long type;
        char text[16];
    } m{1, "database change"};
    while (::msgsnd(q, &m, sizeof m.text, IPC_NOWAIT) == 0) {
    }
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ask("hostname", "kept-anyway"), "Failed");
    EXPECT_EQ(cellsAt(offsetof(SysInfo, hostname), 20), "kept-anyway");
    EXPECT_EQ(ask("Community", "add ops"), "Failed");
    EXPECT_EQ(ask("Community", ""), "ops\tr-\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

// The SNMP agent's account: neither root nor in group root, in a group of
// its own that the server's setting names.
constexpr uid_t kAgentUid = 4720;
constexpr gid_t kAgentGid = 4720;

struct QueuePerm {
    int id = -1;
    uid_t cuid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
};

QueuePerm queuePerm(key_t key) {
    QueuePerm p;
    msqid_ds ds{};
    p.id = ::msgget(key, 0);
    if (p.id < 0 || ::msgctl(p.id, IPC_STAT, &ds) != 0) return QueuePerm{};
    p.cuid = ds.msg_perm.cuid;
    p.gid = ds.msg_perm.gid;
    p.mode = ds.msg_perm.mode & 0777;
    return p;
}

// What a local process of uid 65534 outside group root and the agent's
// group gets from a receive on the queue of key: the errno, 0 when it took
// a message.
int foreignReceive(key_t key) {
    pid_t pid = fork();
    if (pid == 0) {
        if (!becomeAccount(65534, false)) _exit(255);
        int q = ::msgget(key, 0);
        CommMsg m{};
        _exit(q < 0 ? errno : ::msgrcv(q, &m, sizeof m.text, 0, IPC_NOWAIT) >= 0 ? 0 : errno);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 254;
    return WEXITSTATUS(status);
}

// The uid, group and other groups of a process ("4720 4720 |4720|").
std::string credentials(pid_t pid) {
    std::istringstream in(readFile("/proc/" + std::to_string(pid) + "/status"));
    std::string uid, gid, groups;
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line.substr(line.find(':') + 1));
        if (line.rfind("Uid:", 0) == 0) w >> uid;
        if (line.rfind("Gid:", 0) == 0) w >> gid;
        if (line.rfind("Groups:", 0) == 0)
            for (std::string g; w >> g;) groups += "|" + g;
    }
    return uid + " " + gid + " " + groups + "|";
}

// The agent's account given to a running chassis as the stand-ins' README
// says: the lines appended to the root's etc/passwd and etc/group, then
// the password backup refreshed (chassis backup-passwd). The account is
// there after a power cycle and after a new start of the root, and the
// agent takes it; a line appended without the refresh is put back out by
// the next start, as every start restores the checked backup.
TEST_F(ServerCmdsTest, TheAgentsAccountGivenAsTheReadmeSaysOutlivesStarts) {
    if (::geteuid() != 0) GTEST_SKIP() << "plays the agent's account: needs root";
    addIpcKey(kSnmpNoticeQueueKey);
    boot({"snmpd"});
    ASSERT_FALSE(HasFailure());
    const std::string agentLine = "snmp:x:4720:4720::/:/bin/false\n";
    std::ofstream(path("/etc/passwd"), std::ios::app) << agentLine;
    std::ofstream(path("/etc/group"), std::ios::app) << "snmp:x:4720:\n";
    addFile(kSnmpAgentGroupSetting, "snmp\n");
    Proc& refresh = start(program("sim/launch/chassis"), {"backup-passwd", "--root", root()});
    ASSERT_EQ(waitExit(refresh), 0) << out(refresh);
    EXPECT_EQ(readFile(path("/mnt/user1/passwd")), readFile(path("/etc/passwd")));
    std::ofstream(path("/etc/passwd"), std::ios::app) << "snmp2:x:4721:4721::/:/bin/false\n";

    EXPECT_EQ(ask("reboot", "now"), "Rebooting...");
    ASSERT_TRUE(waitForOutput(*launcher, "up again after the power cycle", 60000ms))
        << out(*launcher);
    std::string passwd = readFile(path("/etc/passwd"));
    EXPECT_NE(passwd.find(agentLine), std::string::npos) << passwd;
    EXPECT_EQ(passwd.find("snmp2:"), std::string::npos) << passwd;

    stop(*client);
    client = nullptr;
    ASSERT_EQ(stopChassis(), 0) << out(*launcher);
    boot({"snmpd"});
    ASSERT_FALSE(HasFailure());
    passwd = readFile(path("/etc/passwd"));
    EXPECT_NE(passwd.find(agentLine), std::string::npos) << passwd;
    const size_t from = log().size();
    Proc& agent = start(program("sim/standins/snmpd-morv"), {"--user", "snmp"});
    EXPECT_TRUE(waitUntil([&] {
        return log().find("takes account snmp (uid 4720, group 4720)", from) != std::string::npos;
    })) << log().substr(from);
    EXPECT_EQ(credentials(agent.pid), "4720 4720 |");
}

// The agent's stand-in under an account of its own: the notice queue it
// made is used as it made it, one the server made is in the agent's group
// (and refuses everybody else outside group root), and the notifications
// reach the agent's own queue.
TEST_F(ServerCmdsTest, TheAgentUnderAnAccountOfItsOwnHearsNoticesAndAlarms) {
    if (::geteuid() != 0) GTEST_SKIP() << "plays the agent's account: needs root";
    addFile("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\nsnmpagent:x:4720:4720::/:/bin/false\n");
    addFile("/etc/group", "root:x:0:\nsnmp:x:4720:\n");
    addFile(kSnmpAgentGroupSetting, "snmp\n");
    addIpcKey(kSnmpNoticeQueueKey);
    boot({"snmpd"});
    ASSERT_FALSE(HasFailure());
    auto startAgent = [&]() -> Proc& {
        const size_t from = log().size();
        Proc& a = start(program("sim/standins/snmpd-morv"), {"--user", "snmpagent"});
        EXPECT_TRUE(waitUntil([&] {
            return log().find("snmpd-morv registered", from) != std::string::npos;
        })) << log().substr(from);
        return a;
    };
    auto journaled = [&](const std::string& text, Ms within = kWait) {
        return waitUntil([&] { return snmpJournal().find(text) != std::string::npos; }, within);
    };
    // The line-card daemon looks at the slots every 10 s.
    constexpr Ms kTwoPasses = 30000ms;

    // The agent makes the notice queue under its account; the server sends
    // to it as it is.
    Proc* agent = &startAgent();
    EXPECT_EQ(credentials(agent->pid), "4720 4720 |") << "its own group only, not root";
    const QueuePerm made = queuePerm(kSnmpNoticeQueueKey);
    EXPECT_EQ(made.cuid, kAgentUid);
    EXPECT_EQ(ask("SysContact", "lab-desk"), "Successful");
    EXPECT_TRUE(journaled(" contact=lab-desk ")) << snmpJournal();
    EXPECT_EQ(queuePerm(kSnmpNoticeQueueKey).id, made.id) << "not replaced";

    // Without its queue the server makes one, in the agent's group: the
    // agent, started again, reads the notice that waits there.
    stop(*agent);
    ASSERT_EQ(::msgctl(made.id, IPC_RMID, nullptr), 0);
    EXPECT_EQ(ask("SysContact", "rack-9"), "Successful");
    const QueuePerm server = queuePerm(kSnmpNoticeQueueKey);
    EXPECT_EQ(server.cuid, 0u);
    EXPECT_EQ(server.gid, kAgentGid);
    EXPECT_EQ(server.mode, plat::kIpcMode);
    EXPECT_EQ(foreignReceive(kSnmpNoticeQueueKey), EACCES);
    EXPECT_EQ(foreignReceive(keyOf(kSnmpdKeyFile)), EACCES);
    agent = &startAgent();
    EXPECT_EQ(credentials(agent->pid), "4720 4720 |");
    EXPECT_TRUE(journaled(" contact=rack-9 ")) << snmpJournal();

    // The slot supervision's alarm of a card plugged reaches the agent's
    // own queue.
    board({"plug", "3", "MR-PIN"});
    EXPECT_TRUE(journaled("attrLabel=\"CardPresence\"", kTwoPasses)) << snmpJournal();
    EXPECT_NE(snmpJournal().find("value=\"MR-PIN\""), std::string::npos) << snmpJournal();
    EXPECT_EQ(log().find("made by uid 4720"), std::string::npos) << log();
}

TEST_F(ServerCmdsTest, AnNfsRootRefusesTheChangeAndAFailingRouteKeepsTheEeprom) {
    boot();
    const std::string stored = cellsAt(offsetof(SysInfo, ipAddress), 50);
    addFile(plat::kCmdlineFile, "console=ttyS0,115200 root=/dev/nfs nfsroot=10.0.0.9:/srv\n");
    size_t before = journal().size();
    EXPECT_EQ(ask("network", "10.0.0.5 255.255.255.0 10.0.0.1"), "Unable to change over NFS");
    EXPECT_EQ(journal().size(), before);
    addFile(plat::kCmdlineFile, "console=ttyS0,115200 root=/dev/ram0 rw\n");
    addFile(std::string(kStandinFaults) + "/busybox", "route\n");
    // The answer comes after the five re-applications, each a run of the
    // busybox stand-in: slow in a sanitizer build on a loaded host.
    EXPECT_EQ(ask("network", "10.0.0.5 255.255.255.0 10.0.0.1", 60000ms), "Failed");
    std::string j = journal().substr(before);
    size_t reapplied = 0;
    for (size_t at = j.find("ifconfig eth0 192.168.1.200 "); at != std::string::npos;
         at = j.find("ifconfig eth0 192.168.1.200 ", at + 1))
        reapplied++;
    EXPECT_EQ(reapplied, 5u) << j;
    EXPECT_EQ(cellsAt(offsetof(SysInfo, ipAddress), 50), stored);
}

TEST_F(ServerCmdsTest, RebootNowIsAPowerCycleThatKeepsTheSettings) {
    boot();
    ASSERT_EQ(ask("network", "10.0.0.5 255.255.255.0 10.0.0.1"), "Successful");
    addFile("/mnt/user2/kept", "kept");
    EXPECT_EQ(ask("reboot", "later"), "Invalid input");
    EXPECT_EQ(ask("reboot", "now"), "Rebooting...");
    ASSERT_TRUE(waitForOutput(*launcher, "chassis: power cycle: reboot (reboot)", 10000ms))
        << out(*launcher);
    ASSERT_TRUE(waitForOutput(*launcher, "up again after the power cycle", 60000ms))
        << out(*launcher);
    EXPECT_EQ(cellsAt(offsetof(SysInfo, ipAddress), 50), "10.0.0.5");
    EXPECT_EQ(readFile(path("/mnt/user2/kept")), "kept");
    EXPECT_TRUE(waitUntil([&] {
        return readFile(path("/sim/net/eth0")).find("address 10.0.0.5") != std::string::npos;
    })) << "the stored settings applied again at the new start";
    EXPECT_TRUE(runningUnderRoot("server"));
}

TEST_F(ServerCmdsTest, PowerCyclesPastTheGuardStopTheChassis) {
    boot();
    auto cycles = [&] {
        std::string o = out(*launcher);
        size_t n = 0;
        for (size_t at = o.find("up again"); at != std::string::npos;
             at = o.find("up again", at + 1))
            n++;
        return n;
    };
    for (size_t i = 0; i < size_t(launch::kMaxPowerCyclesPerMinute); i++) {
        addFile(kRebootMarker, "reboot\n");
        ASSERT_TRUE(waitUntil([&] { return cycles() > i; }, 60000ms)) << out(*launcher);
    }
    addFile(kRebootMarker, "reboot\n");
    EXPECT_TRUE(waitForOutput(*launcher, "a boot loop, stopping", 10000ms)) << out(*launcher);
    EXPECT_EQ(waitExit(*launcher, 30000ms), 0);
    EXPECT_EQ(cycles(), size_t(launch::kMaxPowerCyclesPerMinute));
}

}  // namespace

namespace {

using namespace systest;

// An operator at the craft terminal of a chassis the launcher runs in its
// own namespaces.
class ServerCmdsTerminalTest : public ChassisTest {};

TEST_F(ServerCmdsTerminalTest, CraftSessionSetsHostNameDateAndCommunityAndShowsTheNetwork) {
    startChassis(kMorvessa, true);
    ASSERT_FALSE(HasFailure());
    Session& craft = openSession(program("sim/launch/chassis"), {"login", "--root", root()},
                                 "Morvessa[slot-1] >", false);
    ASSERT_TRUE(craft.waitFor(craft.prompt, 0, 20000ms)) << craft.output;
    const struct {
        const char* line;
        const char* shows;
    } steps[] = {
        {"hostname lab-7\n", "Successful"},
        {"hostname\n", "lab-7"},
        {"date 03/05/2024 09:07:02\n", nullptr},
        {"date\n", "03/05/2024 09:07:0"},
        {"date 02/30/2024 10:00:00\n", "Invalid input"},
        {"Community add ops rw\n", "Successful"},
        {"Community\n", "ops\trw"},
        {"network\n", "IpAddr: 192.168.1.200"},
    };
    for (const auto& s : steps) {
        size_t from = craft.output.size();
        craft.type(s.line);
        ASSERT_TRUE(craft.waitFor(craft.prompt, from + 1, 10000ms)) << s.line << craft.output;
        if (s.shows) {
            EXPECT_NE(craft.output.find(s.shows, from), std::string::npos)
                << s.line << craft.output.substr(from);
        }
    }
    EXPECT_EQ(readFile(path(plat::kHostnameFile)), "lab-7\n");
    craft.type("logout\n");
    EXPECT_TRUE(craft.waitFor("Logging off")) << craft.output;
    EXPECT_EQ(craft.waitExit(), 0);
}

}  // namespace
