// Local access on a running chassis: processes of other local accounts (uid
// 65534 outside the group root, and a read-only craft account in it) reach
// the web server's request port 4000 and the privileged command service on
// port 4001 and are served only what their account may do, while the real
// accounts' craft sessions and web posts go on working. Also the craft
// session's Ctrl-\ and the salted password hashes of the accounts.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "local_peer.h"
#include "platform/fd.h"
#include "session.h"
#include "testsupport/passwd_hash.h"
#include "webpost.h"

namespace {

using namespace systest;
using Clock = std::chrono::steady_clock;

class LocalAccessTest : public LocalPeerTest {
   protected:
    // What a form post through the web shows, as the administrator.
    std::string webCommand(const std::string& command, const std::string& rest) {
        WebAnswer a =
            webPost(adminLogin(), "source=system-command&slot-id=0&command-name=" + command + rest);
        EXPECT_EQ(a.status, 200) << a.body;
        return a.body;
    }
};

// Foreign and unprivileged requests are refused and change nothing; the
// real accounts' craft sessions and web posts still work.
TEST_F(LocalAccessTest, ForeignAndUnprivilegedRequestsAreRefused) {
    addViewerAndOperator();
    const uid_t viewer = uidOf("viewer");
    ASSERT_NE(viewer, 0u);
    const std::string setContact =
        "username=admin&source=system-command&slot-id=0&command-name=SysContact"
        "&Submit-System=Set&cvalue=Intruder";
    const std::string contactBefore = contact();
    ASSERT_EQ(contactBefore.find("Intruder"), std::string::npos) << contactBefore;

    const struct Case {
        const char* what;
        uid_t uid;
        bool groupRoot;
        uint16_t port;
        std::string bytes;
        std::string reply;
    } cases[] = {
        {"a contact from a foreign process", kNobody, false, 4000, setContact, kNoReply},
        {"a contact from a craft account", viewer, true, 4000, setContact, kNoReply},
        {"a foreign process's password line", kNobody, false, 4001,
         craftLine(pw("admin:Hij-ack.1")), kNoReply},
        {"another account's password", viewer, true, 4001, craftLine(pw("admin:Hij-ack.1")),
         "/bin/echo failed"},
        {"an account added", viewer, true, 4001, craftLine(kAdd + "intruder"),
         "/usr/sbin/adduser failed"},
        {"an account deleted", viewer, true, 4001, craftLine(kDel + "oper2"),
         "/usr/sbin/deluser failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = stored();
        EXPECT_EQ(runAs(c.uid, c.groupRoot, [&] { return exchange(c.port, c.bytes); }), c.reply);
        EXPECT_EQ(stored(), before);
    }
    EXPECT_EQ(contact(), contactBefore);
    EXPECT_TRUE(waitForLog("request server: peer uid 65534 refused")) << log();
    EXPECT_EQ(log().find("Hij-ack.1"), std::string::npos);

    // The real accounts: the administrator's and the read-only account's
    // craft sessions, the administrator's web post.
    EXPECT_NE(webCommand("SysContact", "&Submit-System=Set&cvalue=Ops-desk").find("Successful"),
              std::string::npos);
    EXPECT_NE(contact().find("Ops-desk"), std::string::npos);
    for (const char* user : {"admin", "viewer"}) {
        Session& s = craft(user);
        EXPECT_NE(s.command("whoami").find(std::string(user) + "\r\n"), std::string::npos)
            << s.output;
    }
}

// Idle connections of a foreign process do not hold the web server's one
// request loop: a web readback meanwhile is about as quick as without them.
TEST_F(LocalAccessTest, IdleForeignConnectionsDoNotDelayTheWeb) {
    constexpr int kIdle = 20;
    constexpr auto kHeld = std::chrono::seconds(30);
    auto readbackTime = [&] {
        auto t0 = Clock::now();
        EXPECT_NE(contact(), "");
        return std::chrono::duration_cast<Ms>(Clock::now() - t0);
    };
    Ms slowest{0};
    for (int i = 0; i < 5; i++) slowest = std::max(slowest, readbackTime());

    // The child holds its connections until the test closes its pipe or
    // the time is up.
    Holder holder([&](const HolderEnd& end) {
        if (!becomeAccount(kNobody, false)) return 127;
        std::vector<plat::Fd> held;
        for (int i = 0; i < kIdle; i++) {
            held.push_back(connectLoopback(4000));
            if (!held.back()) return 1;
        }
        if (!end.ready()) return 1;
        end.awaitRelease(int(std::chrono::duration_cast<Ms>(kHeld).count()));
        return 0;
    });
    EXPECT_NE(holder.ready(), '\0') << "the idle connections were not made";
    // Were the loop to read the idle connections first, a readback would
    // wait out the loop's 5 s read deadline on each of them in turn. The
    // bound leaves a loaded machine room for a readback twice as slow as
    // the slowest without them, and a second more.
    const Ms bound = 2 * slowest + 1000ms;
    const auto until = Clock::now() + kHeld;
    int readbacks = 0;
    while (Clock::now() < until) {
        Ms took = readbackTime();
        readbacks++;
        EXPECT_LT(took.count(), bound.count())
            << "readback " << readbacks << " with " << kIdle << " idle connections held; "
            << slowest.count() << " ms at most without them";
        if (HasFailure()) break;
    }
    const int status = holder.release();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A read-only account may set its own password and nothing else; the
// administrator may still do everything.
TEST_F(LocalAccessTest, ReadOnlyAccountSetsOnlyItsOwnPassword) {
    addViewerAndOperator();
    const uid_t viewer = uidOf("viewer");
    const uid_t admin = uidOf("admin");
    auto line = [&](uid_t uid, const std::string& text) {
        return runAs(uid, true, [&] { return exchange(4001, craftLine(text)); });
    };
    auto hashOf = [&](const std::string& name) {
        return testsupport::passwdField(readFile(path("/etc/passwd")), name);
    };
    // The read-only account: its own password and the backup, nothing else.
    EXPECT_EQ(line(viewer, pw("viewer:View-pw.56")), "/bin/echo succeeded");
    EXPECT_TRUE(testsupport::md5CryptOf("View-pw.56", hashOf("viewer")));
    EXPECT_EQ(line(viewer, kBackup), "/bin/cp succeeded");
    EXPECT_EQ(readFile(path("/mnt/user1/passwd")), readFile(path("/etc/passwd")));
    const std::string before = readFile(path("/etc/passwd"));
    const struct {
        std::string line, reply;
    } refused[] = {
        {pw("oper2:Hij-ack.1"), "/bin/echo failed"},
        {pw("admin:Hij-ack.1"), "/bin/echo failed"},
        {kAdd + "intruder", "/usr/sbin/adduser failed"},
        {kDel + "oper2", "/usr/sbin/deluser failed"},
    };
    for (const auto& r : refused) EXPECT_EQ(line(viewer, r.line), r.reply) << r.line;
    EXPECT_EQ(readFile(path("/etc/passwd")), before);
    // Through its craft session too.
    {
        Session& s = craft("viewer");
        EXPECT_NE(s.commandWithPassword("UserPassword password viewer", "View-pw.78", 20000ms)
                      .find("Successful"),
                  std::string::npos);
        EXPECT_TRUE(testsupport::md5CryptOf("View-pw.78", hashOf("viewer")));
    }
    // The administrator: another account's password, an account added and
    // deleted, through the service and through its session.
    EXPECT_EQ(line(admin, pw("oper2:Oper-pw.90")), "/bin/echo succeeded");
    EXPECT_TRUE(testsupport::md5CryptOf("Oper-pw.90", hashOf("oper2")));
    Session& s = craft();
    EXPECT_NE(s.commandWithPassword("UserPassword add newbie rw", "New-pw.11", 20000ms)
                  .find("Successful"),
              std::string::npos);
    EXPECT_TRUE(testsupport::md5CryptOf("New-pw.11", hashOf("newbie")));
    EXPECT_NE(s.commandWithPassword("UserPassword password viewer", "View-pw.99", 20000ms)
                  .find("Successful"),
              std::string::npos);
    EXPECT_TRUE(testsupport::md5CryptOf("View-pw.99", hashOf("viewer")));
    EXPECT_NE(s.command("UserPassword del oper2").find("Successful"), std::string::npos);
    EXPECT_EQ(hashOf("oper2"), "");
    EXPECT_NE(s.commandWithPassword("UserPassword FactoryReset", "Adm-pw.222", 20000ms)
                  .find("Successful"),
              std::string::npos);
    EXPECT_EQ(hashOf("viewer"), "");
    EXPECT_TRUE(testsupport::md5CryptOf("Adm-pw.222", hashOf("admin")));
}

// Ctrl-\ at the prompt ends no craft session.
TEST_F(LocalAccessTest, CraftSessionSurvivesCtrlBackslash) {
    Session& s = craft();
    size_t from = s.output.size();
    s.type("\x1c");
    s.type("whoami\n");
    EXPECT_TRUE(s.waitFor("admin\r\n", from)) << s.output;
    EXPECT_TRUE(s.waitFor(kPrompt, from)) << s.output;
    EXPECT_EQ(s.waitExit(Ms(0)), -1) << "the session ended: " << s.status;
}

// Two accounts with one password get different salted MD5-crypt hashes,
// and both log in, at the craft interface and at the web.
TEST_F(LocalAccessTest, SamePasswordGivesDifferentSaltedHashes) {
    const std::string secret = "Same-pw.42";
    {
        Session& s = craft();
        for (const char* name : {"alice", "bob"})
            EXPECT_NE(s.commandWithPassword(std::string("UserPassword add ") + name + " rw", secret,
                                            20000ms)
                          .find("Successful"),
                      std::string::npos);
    }
    const std::string passwd = readFile(path("/etc/passwd"));
    const std::string a = testsupport::passwdField(passwd, "alice");
    const std::string b = testsupport::passwdField(passwd, "bob");
    EXPECT_TRUE(testsupport::md5CryptOf(secret, a)) << passwd;
    EXPECT_TRUE(testsupport::md5CryptOf(secret, b)) << passwd;
    EXPECT_NE(a, b);
    EXPECT_EQ(passwd.find(secret), std::string::npos);
    for (const char* name : {"alice", "bob"}) {
        SCOPED_TRACE(name);
        Session& s = craft(name);
        EXPECT_NE(s.command("whoami").find(std::string(name) + "\r\n"), std::string::npos)
            << s.output;
        WebAnswer w = webPost(std::string(name) + ":" + secret,
                              "source=system-command&slot-id=0&command-name=SysContact"
                              "&Submit-System=Readback");
        EXPECT_EQ(w.status, 200) << w.body;
        EXPECT_EQ(webPost(std::string(name) + ":" + secret + "x", "source=gateway").status, 401);
    }
}

}  // namespace
