// The process monitor and the kill of the chassis on a whole virtual
// chassis: a daemon that dies ends every process of the chassis (and only
// those), the watchdog then expires and the board boots the chassis again;
// a stored type changed before such a power cycle takes effect.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "chassis.h"
#include "device/sysdb.h"
#include "harness.h"
#include "platform/eeprom_window.h"
#include "session.h"

namespace {

using namespace systest;
namespace fs = std::filesystem;

class ProcwatchChassisTest : public ChassisTest {
   protected:
    // The command names of what runs under the root.
    std::set<std::string> namesUnderRoot() {
        std::set<std::string> names;
        for (const auto& p : processesUnder(root())) names.insert(p.substr(0, p.find('[')));
        return names;
    }
    // The pid of a registry line's program, or 0.
    pid_t registered(const std::string& name) {
        std::istringstream in(readFile(path("/var/run/zelv.pid")));
        long pid;
        std::string n;
        while (in >> pid >> n)
            if (n == name) return pid_t(pid);
        return 0;
    }
    size_t count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    }
    // A process of the test's user outside the chassis, with the chassis'
    // root in its environment all the same.
    Proc& sentinel() { return start("/bin/sleep", {"600"}); }
};

// The kill, called directly under the root of a chassis that shares the
// test's namespaces: the launcher's programs and a login session end; the
// board, the launcher and the sentinel do not.
TEST_F(ProcwatchChassisTest, TheSimulatedKillEndsTheChassisMembersOnly) {
    launchOptions = {"--no-power-cycle"};
    Proc& l = startChassis(kMorvessa, false);
    ASSERT_FALSE(HasFailure());
    Proc& watcher = sentinel();
    Session& s = openSession(program("sim/launch/chassis"), {"login", "--root", root()},
                             "Morvessa[slot-1] >", false);
    ASSERT_TRUE(s.waitFor(s.prompt, 0, 20000ms)) << s.output;
    for (const char* name : {"eepromd", "procwatch", "server", "lc", "http", "clnt"})
        EXPECT_TRUE(namesUnderRoot().count(name)) << name;
    // The launcher's status and run commands on the same chassis.
    {
        Proc& st = start(program("sim/launch/chassis"), {"status", "--root", root()});
        EXPECT_EQ(waitExit(st), 0) << err(st);
        const std::string lc = std::to_string(registered("lc"));
        EXPECT_NE(out(st).find("\n  lc           " + lc + " "), std::string::npos) << out(st);
        EXPECT_NE(out(st).find("  typelink     "), std::string::npos) << out(st);
        EXPECT_NE(out(st).find("exit status 0\n"), std::string::npos) << out(st);
        EXPECT_NE(out(st).find("pid registry /var/run/zelv.pid:\n"), std::string::npos) << out(st);
        EXPECT_NE(out(st).find("\n  " + lc + " lc\n"), std::string::npos) << out(st);
        Proc& tool = start(program("sim/launch/chassis"),
                           {"run", "--root", root(), "ucprobe", "ZELV_UC_PROCESS"});
        EXPECT_EQ(waitExit(tool), 0) << err(tool);
        EXPECT_EQ(out(tool), "1\n");
        Proc& none =
            start(program("sim/launch/chassis"), {"run", "--root", root(), "no-such-tool"});
        EXPECT_EQ(waitExit(none), 1);
        EXPECT_NE(err(none).find("no tool no-such-tool"), std::string::npos) << err(none);
    }

    Proc& kill = start(program("tests/system/chassis_kill"));
    EXPECT_EQ(waitExit(kill), 0) << out(kill) << err(kill);
    EXPECT_EQ(out(kill), "killed\n");
    EXPECT_NE(s.waitExit(), -1) << "the session survived";
    // What is left: the board, the launcher and the sentinel.
    EXPECT_TRUE(waitUntil([&] {
        return namesUnderRoot() == std::set<std::string>{"boardsim", "chassis", "sleep"};
    })) << ::testing::PrintToString(processesUnder(root()));
    EXPECT_TRUE(running(watcher));
    EXPECT_TRUE(running(l));
    EXPECT_NE(log().find("kill of the chassis: "), std::string::npos) << log();

    stop(watcher);
    EXPECT_EQ(stopChassis(), 0) << out(l);
    expectNothingLeft();
}

// The real period: a daemon that dies is found within two checks; the log
// is saved and synced, every process of the chassis ends, and the
// watchdog, no longer kicked, expires: the board boots the chassis again.
TEST_F(ProcwatchChassisTest, LongADeadDaemonEndsTheChassisAndTheWatchdogBootsItAgain) {
    Proc& l = startChassis(kMorvessa, false);
    ASSERT_FALSE(HasFailure());
    Proc& watcher = sentinel();
    // The server has started the watchdog; a shorter time-out keeps the
    // test short (the server kicks it every second).
    ASSERT_EQ(board({"watchdog", "timeout", "15"}), "OK\n");
    const pid_t lc = registered("lc");
    ASSERT_GT(lc, 0);
    ASSERT_EQ(::kill(lc, SIGKILL), 0);

    const std::string missing = "ERROR:Missing " + std::to_string(lc) + " lc, restarting process";
    ASSERT_TRUE(waitUntil([&] { return log().find(missing) != std::string::npos; }, 125000ms))
        << log();
    EXPECT_NE(readFile(path("/out/procwatch.out")).find(missing + "\n"), std::string::npos);
    // The log is copied (up to the message), and synced.
    EXPECT_TRUE(waitUntil([&] {
        return readFile(path("/mnt/user2/message")).find(missing) != std::string::npos;
    })) << readFile(path("/mnt/user2/message"));
    EXPECT_TRUE(waitUntil([&] {
        const std::string journal = readFile(path("/var/log/standins.journal"));
        return journal.find("sh -c cp -f /var/log/message /mnt/user2/.\nsh -c sync;sync\n") !=
               std::string::npos;
    })) << readFile(path("/var/log/standins.journal"));
    // Every process of the chassis ends but the monitor itself; the board,
    // the launcher and the sentinel live.
    EXPECT_TRUE(waitUntil([&] {
        return namesUnderRoot() ==
               std::set<std::string>{"boardsim", "chassis", "sleep", "procwatch"};
    })) << ::testing::PrintToString(processesUnder(root()));
    EXPECT_TRUE(running(watcher));

    // The watchdog expires and the chassis boots again.
    EXPECT_TRUE(waitUntil(
        [&] { return out(l).find("chassis: up again after the power cycle") != std::string::npos; },
        60000ms))
        << out(l);
    EXPECT_NE(out(l).find("board reset by watchdog\n"), std::string::npos) << out(l);
    EXPECT_NE(log().find("boardsim: watchdog expired"), std::string::npos);
    EXPECT_EQ(pidRegistryNames(), (std::set<std::string>{"server", "lc", "http"}));
    EXPECT_NE(registered("lc"), lc);
    EXPECT_TRUE(fs::exists("/proc/" + std::to_string(registered("lc"))));
    EXPECT_TRUE(running(l));

    stop(watcher);
    EXPECT_EQ(stopChassis(), 0) << out(l);
    expectNothingLeft();
}

// The stored system type is read at every boot: changed in the EEPROM, it
// takes effect through the watchdog's power cycle (the EEPROM, mnt/ and
// the board are kept; the programs, tmp and var/run are not).
TEST_F(ProcwatchChassisTest, AStoredTypeChangedBeforeAPowerCycleTakesEffect) {
    Proc& l = startChassis(kMorvessa, false);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(fs::read_symlink(path("/bin/Zelv/def/ZelVanta.xml")).string(), "Morvessa.xml");
    std::ofstream(path("/mnt/user2/kept")) << "x";
    {
        std::fstream ee(path(plat::kEepromWindowPath),
                        std::ios::in | std::ios::out | std::ios::binary);
        ee.seekp(0x600 + offsetof(SysInfo, systemType));
        const char type[20] = "Ondessa";
        ee.write(type, sizeof type);
        ASSERT_TRUE(ee.good());
    }
    const pid_t server = registered("server");
    ASSERT_GT(server, 0);
    ASSERT_EQ(board({"watchdog", "timeout", "2"}), "OK\n");
    ASSERT_EQ(::kill(server, SIGKILL), 0);

    EXPECT_TRUE(waitUntil(
        [&] { return out(l).find("chassis: up again after the power cycle") != std::string::npos; },
        60000ms))
        << out(l);
    EXPECT_NE(out(l).find("board reset by watchdog\n"), std::string::npos) << out(l);
    EXPECT_EQ(fs::read_symlink(path("/bin/Zelv/def/ZelVanta.xml")).string(), "Ondix.xml");
    EXPECT_EQ(fs::read_symlink(path("/bin/Zelv/lc")).string(), "lc-morv");
    EXPECT_TRUE(fs::exists(path("/mnt/user2/kept")));
    EXPECT_NE(registered("server"), server);
    EXPECT_TRUE(running(l));
    EXPECT_EQ(stopChassis(), 0) << out(l);
    expectNothingLeft();
}

}  // namespace
