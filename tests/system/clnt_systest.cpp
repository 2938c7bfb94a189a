// Craft line interface sessions driven through a pseudo-terminal against
// the real server, with a line-card stand-in that answers forwarded
// requests: banner and prompt, forwarded commands and their replies,
// rights, notifications, and the release of the registration on every
// way out of a session.
//
// Whether a session released its registration shows at the server: a
// client that registers under the session's name afterwards gets a fresh
// slot, where a name still registered makes the server report
// "Duplicate - using old value".
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/msg.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/fd.h"
#include "session.h"

namespace {

using namespace systest;

constexpr const char* kServerDef = "/bin/Zelv/def/server.xml";
constexpr const char* kDuplicate = "Duplicate - using old value";
constexpr const char* kPrompt = "Morvessa[slot-1] >";

constexpr const char* kCommonDefText = R"(<?xml version="1.0"?>
<Product defVer="1">
  <ModAttr baseLabel="Attenuation" baseCode="100" cliUom="dB"/>
  <ModAttr baseLabel="Serial" baseCode="120"/>
  <LxAttr baseLabel="FwVer" baseCode="20"/>
  <LxAttr baseLabel="Temp" baseCode="30"/>
</Product>
)";

constexpr const char* kServerDefText = R"(<?xml version="1.0"?>
<Product defVer="1.0">
  <ModAttr baseLabel="SysName" baseCode="10" customLabel="System name"/>
  <ModAttr baseLabel="Attenuation" baseCode="100" customLabel="Attenuation"/>
  <LxAttr baseLabel="FwVer" baseCode="20"/>
  <LxAttr baseLabel="Temp" baseCode="30"/>
</Product>
)";

class ClntTest : public SystemTest {
   protected:
    void SetUp() override {
        SystemTest::SetUp();
        addPinctlKeyFile();
        Proc& image = start(program("sim/eeimage"), {eepromWindow(), "Morvessa"});
        ASSERT_EQ(waitExit(image), 0);
        Proc& eeinit = start(program("eeprom_service/eeinit"));
        ASSERT_EQ(waitExit(eeinit), 0);
        addFile(kCommonDef, kCommonDefText);
        addFile(kServerDef, kServerDefText);
        ASSERT_EQ(symlink("clnt-morv", path("/bin/Zelv/clnt").c_str()), 0);
        server_ = &start(program("server/server"), {kServerDef});
        ASSERT_TRUE(waitForLog("server started")) << "server did not start";
        adc_ = &start(program("tests/system/server_peer"), {"adcMod", "--pid-name", "--answer"});
        ASSERT_TRUE(waitForOutput(*adc_, "registered adcMod"));
    }
    void TearDown() override {
        SystemTest::TearDown();
        sem_unlink("/eepromsem");
    }

    Session& open(const std::vector<std::string>& args = {}) {
        return openSession(program("clnt/clnt-morv"), args, kPrompt);
    }

    // True when the server still holds a registration under the session's
    // name (see the file's head).
    bool stillRegistered(const Session& s) {
        const std::string name = "clnt" + std::to_string(s.pid);
        size_t before = err(*server_).find(kDuplicate) == std::string::npos ? 0 : 1;
        EXPECT_EQ(before, 0u) << "an earlier probe already met a duplicate";
        Proc& probe = start(program("tests/system/server_peer"), {name, "--quiet"});
        EXPECT_TRUE(waitForOutput(probe, "registered " + name));
        return err(*server_).find(kDuplicate) != std::string::npos;
    }

    // The request texts that the line-card stand-in received.
    std::vector<std::string> forwarded() {
        std::vector<std::string> v;
        std::string o = out(*adc_);
        for (size_t at = o.find("msg 1 "); at != std::string::npos; at = o.find("msg 1 ", at + 1))
            v.push_back(o.substr(at, o.find('\n', at) - at));
        return v;
    }

    Proc* server_ = nullptr;
    Proc* adc_ = nullptr;
};

TEST_F(ClntTest, SessionForwardsCommandsShowsNotificationsAndLogsOut) {
    loginAs("admin");
    Session& s = open();
    ASSERT_TRUE(s.waitFor(kPrompt)) << s.output;
    EXPECT_NE(
        s.output.find("\r\n" + std::string(55, '*') + "\r\n     ZelVanta Craft Line Interface\r\n" +
                      std::string(55, '*') + "\r\n"),
        std::string::npos)
        << s.output;

    std::string shown = s.command("Attenuation 12");
    EXPECT_NE(shown.find("ok: 12 dB"), std::string::npos) << shown;
    auto reqs = forwarded();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_NE(reqs[0].find("Attenuation"), std::string::npos) << reqs[0];
    EXPECT_NE(reqs[0].find(" 12"), std::string::npos) << reqs[0];

    size_t from = s.output.size();
    ASSERT_TRUE(send(*adc_, "notify fan stopped\n"));
    ASSERT_TRUE(s.waitFor("value=fan stopped", from)) << s.output;
    EXPECT_NE(s.output.find("Notification:", from), std::string::npos);

    EXPECT_NE(s.command("whoami").find("admin\r\n"), std::string::npos);
    // The information listing: the system, then the selected (empty) slot.
    const std::string info = s.command("INFO");
    EXPECT_NE(info.find("System\r\n\r\nSlot 1 (Empty)\r\n"), std::string::npos) << info;
    EXPECT_NE(s.command("Frobnicate 1").find("Command (Frobnicate) not supported"),
              std::string::npos);

    s.type("logout\n");
    ASSERT_TRUE(s.waitFor("Logging off")) << s.output;
    EXPECT_EQ(s.waitExit(), 0);
    EXPECT_FALSE(stillRegistered(s));
}

TEST_F(ClntTest, ReadOnlyLoginIsRefusedWritesAndEndOfInputReleases) {
    loginAs("viewer");  // no row of the user table: read rights only
    Session& s = open();
    ASSERT_TRUE(s.waitFor(kPrompt)) << s.output;
    EXPECT_NE(s.command("Attenuation 12").find("Permission denied"), std::string::npos);
    EXPECT_TRUE(forwarded().empty());
    EXPECT_NE(s.command("attenuation").find("ok: dB"), std::string::npos) << s.output;
    EXPECT_EQ(forwarded().size(), 1u);
    // Account changes need a row of the user table.
    EXPECT_NE(s.command("UserPassword add newbie rw").find("User not found"), std::string::npos);

    s.type("\x04");  // end of input at the start of a line
    EXPECT_EQ(s.waitExit(), 0) << s.output;
    EXPECT_FALSE(stillRegistered(s));
}

TEST_F(ClntTest, HangUpReleases) {
    loginAs("admin");
    Session& hung = open();
    ASSERT_TRUE(hung.waitFor(kPrompt));
    hung.hangUp();
    EXPECT_EQ(hung.waitExit(), 0);
    EXPECT_FALSE(stillRegistered(hung));
}

TEST_F(ClntTest, IdleTimeOutReleases) {
    loginAs("admin");
    Session& idle = open();
    ASSERT_TRUE(idle.waitFor(kPrompt));
    ASSERT_EQ(kill(idle.pid, SIGALRM), 0);  // the idle alarm, without its 300 s
    ASSERT_TRUE(idle.waitFor("Exiting current session because of no activity !!")) << idle.output;
    ASSERT_TRUE(idle.waitFor("Logging off")) << idle.output;
    EXPECT_EQ(idle.waitExit(), 0);
    EXPECT_FALSE(stillRegistered(idle));
}

// Accounts through the server's privileged command service and the
// stand-ins of the account programs under the root.
class ClntAccountTest : public ClntTest {
   protected:
    void SetUp() override {
        ClntTest::SetUp();
        if (HasFatalFailure()) return;
        loginAs("admin");
        addDir("/mnt/user1");  // the password backup's folder
        Proc& install = start(program("sim/standins/zelv-standin"), {"--install", root()});
        ASSERT_EQ(waitExit(install), 0);
    }
    std::string journal() { return readFile(path("/var/log/standins.journal")); }
};

TEST_F(ClntAccountTest, AccountIsAddedGetsItsPasswordAndIsDeleted) {
    const std::string secret = "Nb-pass42";
    Session& s = open();
    ASSERT_TRUE(s.waitFor(kPrompt)) << s.output;

    EXPECT_NE(s.commandWithPassword("UserPassword add newbie rw", secret).find("Successful"),
              std::string::npos);
    EXPECT_NE(s.command("UserPassword").find("newbie\trw\r\n"), std::string::npos) << s.output;
    EXPECT_NE(readFile(path("/etc/passwd")).find("newbie:"), std::string::npos);
    std::string j = journal();
    EXPECT_NE(j.find("adduser -G root -s /bin/Zelv/clnt -D -h /home/zelv newbie"),
              std::string::npos)
        << j;
    EXPECT_NE(j.find("chpasswd -m MD5 <<< newbie"), std::string::npos) << j;

    EXPECT_NE(s.commandWithPassword("UserPassword password newbie", "Other-99").find("Successful"),
              std::string::npos);
    EXPECT_NE(s.command("UserPassword del newbie").find("Successful"), std::string::npos);
    EXPECT_EQ(s.command("UserPassword").find("newbie"), std::string::npos);
    EXPECT_EQ(readFile(path("/etc/passwd")).find("newbie:"), std::string::npos);
    EXPECT_NE(journal().find("deluser newbie"), std::string::npos);

    // The passwords reach chpasswd's input only: never an argument, a
    // journal line, a log line or the terminal.
    for (const std::string& p : {secret, std::string("Other-99")}) {
        EXPECT_EQ(journal().find(p), std::string::npos);
        EXPECT_EQ(log().find(p), std::string::npos);
        EXPECT_EQ(s.output.find(p), std::string::npos);
    }
}

// The session runs as an operator account (not uid 0, group root): after
// each account command the user row, the account, its web login and the
// password backup agree.
TEST_F(ClntAccountTest, EveryAccountCommandKeepsRowAccountWebLoginAndBackupInStep) {
    Session& s = open();
    ASSERT_TRUE(s.waitFor(kPrompt)) << s.output;
    auto webLogin = [&](const std::string& name) {
        std::istringstream in(readFile(path("/etc/zelv/httpd.passwd")));
        for (std::string line; std::getline(in, line);)
            if (line.rfind(name + ":", 0) == 0) return line;
        return std::string();
    };
    struct Step {
        const char* line;
        const char* password;  // typed twice; nullptr: none asked
        const char* name;
        const char* row;  // the listing's line of the name; nullptr: no row
        bool account;     // in /etc/passwd and with a web login
    };
    const Step steps[] = {
        {"UserPassword add bob rw", "Bob-pw11", "bob", "bob\trw", true},
        {"UserPassword password bob", "Bob-pw22", "bob", "bob\trw", true},
        {"UserPassword add carol", "Carol-33", "carol", "carol\tr-", true},
        {"UserPassword del bob", nullptr, "bob", nullptr, false},
        {"UserPassword password admin", "Admin-44", "admin", "admin\trwa", true},
    };
    std::string lastLogin;
    for (const Step& st : steps) {
        SCOPED_TRACE(st.line);
        const std::string before = webLogin(st.name);
        std::string shown =
            st.password ? s.commandWithPassword(st.line, st.password) : s.command(st.line);
        EXPECT_NE(shown.find("Successful"), std::string::npos) << shown;
        const std::string listing = s.command("UserPassword");
        if (st.row) {
            EXPECT_NE(listing.find(std::string(st.row) + "\r\n"), std::string::npos) << listing;
        } else {
            EXPECT_EQ(listing.find(std::string(st.name) + "\t"), std::string::npos) << listing;
        }
        const std::string passwd = readFile(path("/etc/passwd"));
        EXPECT_EQ(passwd.find("\n" + std::string(st.name) + ":") != std::string::npos, st.account)
            << passwd;
        EXPECT_EQ(!webLogin(st.name).empty(), st.account);
        if (st.password) {
            EXPECT_NE(webLogin(st.name), before) << "web login not changed";
        }
        EXPECT_EQ(readFile(path("/mnt/user1/passwd")), passwd) << "backup not refreshed";
    }
    EXPECT_EQ(s.waitExit(Ms(0)), -1) << "the session ended";
}

// Without write access to the EEPROM's device an account change ends with
// a clear message, and the session goes on.
TEST_F(ClntAccountTest, UnwritableEepromEndsTheCommandNotTheSession) {
    if (sessionUid() == 0) GTEST_SKIP() << "root writes whatever the mode";
    ASSERT_EQ(chmod(eepromWindow().c_str(), 0644), 0);
    Session& s = open();
    ASSERT_TRUE(s.waitFor(kPrompt)) << s.output;
    EXPECT_NE(s.command("UserPassword del admin").find("Can't remove admin"), std::string::npos);
    struct Step {
        const char* line;
        const char* password;
    };
    const Step steps[] = {
        {"UserPassword add dave", "Dave-pw55"},
        {"UserPassword password admin", "Admin-pw66"},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.line);
        std::string shown = s.commandWithPassword(st.line, st.password);
        EXPECT_NE(shown.find("Failed to open eeprom"), std::string::npos) << shown;
        EXPECT_NE(s.command("whoami").find("admin"), std::string::npos) << s.output;
    }
}

// The idle limit covers the password prompt too: its exit shows the date.
TEST_F(ClntAccountTest, IdleAtThePasswordPromptEndsTheSessionWithTheDate) {
    Session& s = open();
    ASSERT_TRUE(s.waitFor(kPrompt)) << s.output;
    s.type("UserPassword password admin\n");
    ASSERT_TRUE(s.waitFor("Enter password:")) << s.output;
    ASSERT_EQ(kill(s.pid, SIGALRM), 0);  // the idle alarm, without its 300 s
    ASSERT_TRUE(s.waitFor("Logging off")) << s.output;
    const size_t exitText = s.output.find("Exiting current session because of no activity !!");
    ASSERT_NE(exitText, std::string::npos) << s.output;
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    EXPECT_NE(s.output.find(" " + std::to_string(1900 + tm.tm_year) + "\r\n", exitText),
              std::string::npos)
        << "no date shown:\n"
        << s.output;
    EXPECT_EQ(s.waitExit(), 0);
    EXPECT_FALSE(stillRegistered(s));
}

TEST_F(ClntAccountTest, RefusedAccountsLeaveNoRowAndNoAccountChange) {
    addFile("/etc/passwd", readFile(path("/etc/passwd")) + "daemon:x:2:2::/:/bin/false\n");
    Session& s = open();
    ASSERT_TRUE(s.waitFor(kPrompt)) << s.output;
    // An account the system has already is never taken over.
    EXPECT_NE(s.command("UserPassword add daemon").find("daemon already found"), std::string::npos);
    // A name the service refuses: the failure is shown, no row is made and
    // nothing is "rolled back" with a deluser.
    std::string shown = s.commandWithPassword("UserPassword add -u0", "Good-pw1");
    EXPECT_NE(shown.find("/usr/sbin/adduser adduser -G root -s /bin/Zelv/clnt -D -h /home/zelv -u0 "
                         "failed, errno 0"),
              std::string::npos)
        << shown;
    EXPECT_NE(s.commandWithPassword("UserPassword add spacey", "two words")
                  .find("Password doesn't meet criteria"),
              std::string::npos);
    EXPECT_NE(s.command("UserPassword del admin").find("Can't remove admin"), std::string::npos);
    std::string listing = s.command("UserPassword");
    EXPECT_EQ(listing.find("-u0"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("spacey"), std::string::npos) << listing;
    EXPECT_EQ(journal().find("deluser"), std::string::npos) << journal();
    EXPECT_EQ(journal().find("adduser -G root -s /bin/Zelv/clnt -D -h /home/zelv daemon"),
              std::string::npos);
}

TEST_F(ClntAccountTest, FactoryResetRemovesTheAddedAccounts) {
    // Logged in as root (a fixed row with the administration right), so
    // that the administrator's own account is an ordinary craft account.
    addFile("/etc/passwd", "root:x:" + std::to_string(sessionUid()) +
                               ":0::/root:/bin/Zelv/clnt\n"
                               "admin:x:1000:0::/home/zelv:/bin/Zelv/clnt\n");
    Session& s = open();
    ASSERT_TRUE(s.waitFor(kPrompt)) << s.output;
    for (const char* name : {"alpha", "beta"})
        ASSERT_NE(s.commandWithPassword(std::string("UserPassword add ") + name, "Pw-12345")
                      .find("Successful"),
                  std::string::npos);
    EXPECT_NE(s.commandWithPassword("UserPassword FactoryReset", "Admin-777").find("Successful"),
              std::string::npos)
        << s.output;
    std::string listing = s.command("UserPassword");
    EXPECT_NE(listing.find("admin\trwa"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("alpha"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("beta"), std::string::npos) << listing;
    std::string j = journal();
    EXPECT_NE(j.find("deluser alpha"), std::string::npos) << j;
    EXPECT_NE(j.find("deluser beta"), std::string::npos) << j;
    EXPECT_NE(j.find("chpasswd -m MD5 <<< admin"), std::string::npos) << j;
    EXPECT_EQ(j.find("Admin-777"), std::string::npos);
}

TEST_F(ClntTest, BrokenPipeReleasesBeforeTheSessionIsKilled) {
    loginAs("admin");
    Session& s = open();
    ASSERT_TRUE(s.waitFor(kPrompt));
    ASSERT_EQ(kill(s.pid, SIGPIPE), 0);
    ASSERT_TRUE(s.waitFor("Process " + std::to_string(s.pid) + " is killed")) << s.output;
    EXPECT_EQ(s.waitExit(), 128 + SIGKILL);
    EXPECT_FALSE(stillRegistered(s));
}

TEST_F(ClntTest, HangUpAtThePasswordPromptRestoresEchoAndReleases) {
    loginAs("admin");
    Session& s = open();
    ASSERT_TRUE(s.waitFor(kPrompt));
    auto echoOn = [&] {
        struct termios t;
        return tcgetattr(s.master, &t) == 0 && (t.c_lflag & ECHO) != 0;
    };
    ASSERT_TRUE(echoOn());
    s.type("UserPassword password admin\n");
    ASSERT_TRUE(s.waitFor("Enter password:")) << s.output;
    ASSERT_TRUE(waitUntil([&] { return !echoOn(); }));
    ASSERT_EQ(kill(s.pid, SIGHUP), 0);
    ASSERT_TRUE(s.waitFor("Failed to set password")) << s.output;
    EXPECT_EQ(s.waitExit(), 0);
    EXPECT_TRUE(echoOn());
    EXPECT_FALSE(stillRegistered(s));
}

TEST_F(ClntTest, KilledSessionStaysRegistered) {
    // The probe's control: a session that could not release is seen.
    loginAs("admin");
    Session& s = open();
    ASSERT_TRUE(s.waitFor(kPrompt));
    ASSERT_EQ(kill(s.pid, SIGKILL), 0);
    EXPECT_EQ(s.waitExit(), 128 + SIGKILL);
    EXPECT_TRUE(stillRegistered(s));
}

TEST_F(ClntTest, StartUpFailuresAfterRegisteringRelease) {
    loginAs("admin");
    addFile("/bin/Zelv/def/empty.xml", "");
    Session& s = open({"/bin/Zelv/def/empty.xml"});
    EXPECT_EQ(s.waitExit(), 255) << s.output;
    EXPECT_EQ(s.output.find(kPrompt), std::string::npos);
    EXPECT_FALSE(stillRegistered(s));
}

TEST_F(ClntTest, WrongProgramForTheSystemTypeStops) {
    loginAs("admin");
    ASSERT_EQ(unlink(path("/bin/Zelv/clnt").c_str()), 0);
    ASSERT_EQ(symlink("clnt-solo", path("/bin/Zelv/clnt").c_str()), 0);
    Session& s = open();
    EXPECT_EQ(s.waitExit(), 128 + SIGABRT) << s.output;
    EXPECT_NE(s.output.find("Wrong system type Morvessa vs clnt-solo -- Abort"), std::string::npos)
        << s.output;
}

// Another client that holds the registration exchange (stopped in it)
// delays a login by a few seconds (its 3 s wait for the exchange), not for
// as long as it holds it; the bound leaves a loaded machine room.
TEST_F(ClntTest, HeldRegistrationExchangeDelaysALoginAFewSecondsAtMost) {
    loginAs("admin");
    plat::Fd reg(::open(path("/tmp/ServerReg").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(reg.valid());
    ASSERT_EQ(::flock(reg.get(), LOCK_EX), 0);
    const auto t0 = std::chrono::steady_clock::now();
    Session& s = open();
    ASSERT_TRUE(s.waitFor(kPrompt, 0, 30000ms)) << s.output;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 30000ms);
    EXPECT_NE(s.command("whoami").find("admin\r\n"), std::string::npos);
}

// A login that cannot register ends within a few seconds (its 5 s wait
// for the answer; the bound leaves a loaded machine room) and tells the
// terminal why: the server stopped, or its queue full (filled by root).
TEST_F(ClntTest, LoginThatCannotRegisterSaysWhy) {
    loginAs("admin");
    const int serverQ = ::msgget(keyOf("/tmp/Server"), 0);
    ASSERT_GE(serverQ, 0);
    struct Case {
        bool fill;
        const char* reason;
    };
    for (const Case& c :
         {Case{false, "the server is not answering"}, Case{true, "server queue full"}}) {
        SCOPED_TRACE(c.reason);
        ASSERT_EQ(kill(server_->pid, SIGSTOP), 0);
        struct Resume {
            pid_t pid;
            ~Resume() { kill(pid, SIGCONT); }
        } resume{server_->pid};
        struct {
            long type = 1;
            char text[kMsgTextMax + 1] = "filler";
        } filler;
        for (size_t len = kMsgTextMax; c.fill && len > 0; len /= 2)
            while (::msgsnd(serverQ, &filler, len, IPC_NOWAIT) == 0) {
            }
        const auto t0 = std::chrono::steady_clock::now();
        Session& s = open();
        EXPECT_EQ(s.waitExit(30000ms), 255) << s.output;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 30000ms);
        EXPECT_NE(s.output.find(std::string("Cannot register with the server: ") + c.reason),
                  std::string::npos)
            << s.output;
        EXPECT_EQ(s.output.find(kPrompt), std::string::npos);
    }
    // The server goes on: a login after it resumed is served.
    Session& s = open();
    ASSERT_TRUE(s.waitFor(kPrompt, 0, 30000ms)) << s.output;
}

}  // namespace
