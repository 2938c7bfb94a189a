// Operator accounts across starts and deletions: the user table row and
// the system account of each account agree at every start of the root (a
// start of the launcher, a power cycle after resetEE), an account found in
// only one of them can be added again or deleted, admin's changed password
// holds for its account and web login after a restart of the launcher, a
// deleted or lowered account's open session loses its right, a password
// outside the rule is refused before any account is made, and the changes
// of two administrator sessions whose password prompts interleave keep
// each other's accounts.
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "device/sysdb.h"
#include "local_peer.h"
#include "session.h"
#include "testsupport/passwd_hash.h"
#include "webpost.h"

namespace {

using namespace systest;

class AccountsTest : public LocalPeerTest {
   protected:
    // A craft session as the account; its prompt that of any system type
    // (a reset EEPROM boots the default type).
    Session& session(const std::string& user = "admin") {
        Session& s = openSession(program("sim/launch/chassis"),
                                 {"login", "--root", root(), "--user", user}, "[slot-1] >", false);
        EXPECT_TRUE(s.waitFor(s.prompt, 0, 20000ms)) << s.output;
        return s;
    }
    // The password hash of name's account, "" when it has none.
    std::string hashOf(const std::string& name) {
        return testsupport::passwdField(readFile(path("/etc/passwd")), name);
    }
    // True when the web server's login file names the account.
    bool webLogin(const std::string& name) {
        return ("\n" + readFile(path("/etc/zelv/httpd.passwd"))).find("\n" + name + ":") !=
               std::string::npos;
    }
    // The status of a web read of the system contact as name:password.
    int webStatus(const std::string& login) {
        return webPost(login,
                       "source=system-command&slot-id=0&command-name=SysContact"
                       "&Submit-System=Readback")
            .status;
    }
    std::string listing() { return session().command("UserPassword"); }
    std::string add(Session& s, const std::string& name, const std::string& perm,
                    const std::string& password) {
        return s.commandWithPassword("UserPassword add " + name + " " + perm, password, 20000ms);
    }
    // Types the line of a command that asks for a password, up to its
    // first prompt; the offset of the line in the output.
    size_t startPrompted(Session& s, const std::string& line) {
        const size_t from = s.output.size();
        s.type(line + "\n");
        EXPECT_TRUE(s.waitFor("Enter password:", from)) << s.output;
        return from;
    }
    // Answers both prompts of the command started at from; what it showed.
    std::string answer(Session& s, size_t from, const std::string& password) {
        s.type(password + "\n");
        EXPECT_TRUE(s.waitFor("Re-enter password:", from)) << s.output;
        s.type(password + "\n");
        EXPECT_TRUE(s.waitFor(s.prompt, s.output.find("Re-enter password:", from), 20000ms))
            << s.output;
        return s.output.substr(from);
    }
    // reboot now from s; back once the launcher says the chassis is up.
    void powerCycle(Session& s) {
        const size_t from = s.output.size();
        s.type("reboot now\n");
        EXPECT_TRUE(s.waitFor("chassis: the chassis power-cycled", from, 15000ms)) << s.output;
        EXPECT_EQ(s.waitExit(15000ms), 128 + SIGKILL) << s.output;
        ASSERT_TRUE(waitForOutput(*launcher, "chassis: up again after the power cycle", 60000ms))
            << out(*launcher);
    }
    // The password backup holds what the password file holds.
    void expectBackupInStep() {
        EXPECT_EQ(readFile(path("/mnt/user1/passwd")), readFile(path("/etc/passwd")));
    }
    void restartLauncher() {
        ASSERT_EQ(stopChassis(), 0) << out(*launcher);
        startChassis(kMorvessa, false, {}, {}, {{"ZELV_ADMIN_PASSWORD", kAdminPassword}});
    }
    // The account is in neither copy: no row, no system account, no web login.
    void expectGone(const std::string& name) {
        EXPECT_EQ(hashOf(name), "") << name;
        EXPECT_FALSE(webLogin(name)) << name;
        EXPECT_EQ(listing().find(name + "\t"), std::string::npos) << name;
    }
};

TEST_F(AccountsTest, BothCopiesAgreeAtEachStart) {
    addViewerAndOperator();
    ASSERT_NE(hashOf("viewer"), "");

    // A new start of the launcher comes with a fresh EEPROM.
    restartLauncher();
    ASSERT_FALSE(HasFailure());
    expectGone("viewer");
    expectGone("oper2");
    {
        Session& s = session();
        EXPECT_NE(add(s, "viewer", "rw", "View-pw.34").find("Successful"), std::string::npos)
            << s.output;
        EXPECT_NE(s.command("UserPassword").find("viewer\trw"), std::string::npos) << s.output;
        EXPECT_TRUE(testsupport::md5CryptOf("View-pw.34", hashOf("viewer")));
        EXPECT_EQ(webStatus("viewer:View-pw.34"), 200);

        // The user table reset, then a power cycle.
        const size_t from = s.output.size();
        s.command("resetEE");
        s.type("reboot now\n");
        EXPECT_TRUE(s.waitFor("chassis: the chassis power-cycled", from, 15000ms)) << s.output;
        EXPECT_EQ(s.waitExit(15000ms), 128 + SIGKILL) << s.output;
    }
    ASSERT_TRUE(waitForOutput(*launcher, "chassis: up again after the power cycle", 60000ms))
        << out(*launcher);
    expectGone("viewer");
    EXPECT_EQ(webStatus("viewer:View-pw.34"), 401);
    Session& s = session();
    EXPECT_NE(add(s, "viewer", "r", "View-pw.56").find("Successful"), std::string::npos)
        << s.output;
    EXPECT_TRUE(testsupport::md5CryptOf("View-pw.56", hashOf("viewer")));
}

// A craft account without a row (made here straight through the service,
// as a half-finished add leaves one) is added again in place of the old
// one, deleted, or removed by FactoryReset; another system account's name
// is still refused.
TEST_F(AccountsTest, AnAccountInOnlyOneCopyCanBeAddedOrDeleted) {
    for (const char* name : {"stray1", "stray2", "stray3"})
        ASSERT_EQ(exchange(4001, craftLine(kAdd + name)), "/usr/sbin/adduser succeeded");
    const std::string old = hashOf("stray1");
    Session& s = session();
    EXPECT_NE(add(s, "stray1", "rw", "Stray-pw.1").find("Successful"), std::string::npos)
        << s.output;
    EXPECT_TRUE(testsupport::md5CryptOf("Stray-pw.1", hashOf("stray1")));
    EXPECT_NE(hashOf("stray1"), old);
    EXPECT_NE(s.command("UserPassword").find("stray1\trw"), std::string::npos) << s.output;
    EXPECT_NE(s.command("UserPassword del stray2").find("Successful"), std::string::npos)
        << s.output;
    EXPECT_EQ(hashOf("stray2"), "");
    EXPECT_EQ(readFile(path("/mnt/user1/passwd")), readFile(path("/etc/passwd")));
    // The system's other accounts are no craft accounts.
    std::ofstream(path("/etc/passwd"), std::ios::app) << "daemon:x:2:2::/:/bin/sh\n";
    for (const char* name : {"root", "daemon"})
        EXPECT_NE(s.command(std::string("UserPassword add ") + name + " rw")
                      .find(std::string(name) + " already found"),
                  std::string::npos)
            << s.output;
    EXPECT_NE(s.commandWithPassword("UserPassword FactoryReset", kAdminPassword, 20000ms)
                  .find("Successful"),
              std::string::npos)
        << s.output;
    EXPECT_EQ(hashOf("stray1"), "");
    EXPECT_EQ(hashOf("stray3"), "");
    EXPECT_NE(hashOf("root"), "");
    EXPECT_NE(hashOf("admin"), "");
}

// Admin's password changed at the craft is its account's and its web
// login's after a restart of the launcher with the start password.
TEST_F(AccountsTest, AdminKeepsAChangedPasswordAcrossRestarts) {
    const std::string changed = "Adm-new.77";
    EXPECT_NE(session()
                  .commandWithPassword("UserPassword password admin", changed, 20000ms)
                  .find("Successful"),
              std::string::npos);
    restartLauncher();
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(testsupport::md5CryptOf(changed, hashOf("admin")));
    EXPECT_EQ(webStatus("admin:" + changed), 200);
    EXPECT_EQ(webStatus(adminLogin()), 401);
    const std::string banner = out(*launcher);
    EXPECT_NE(banner.find("admin password: the one admin has in this root"), std::string::npos)
        << banner;
    EXPECT_EQ(banner.find("admin password: that of ZELV_ADMIN_PASSWORD"), std::string::npos)
        << banner;
    EXPECT_NE(banner.find("with the start password (etc/zelv/admin-password)"), std::string::npos)
        << banner;
}

// An open session of an account deleted, or lowered to read-only, sets
// nothing from its next command on.
TEST_F(AccountsTest, OpenSessionLosesTheRightOfItsRow) {
    Session& admin = session();
    for (const char* name : {"oper2", "oper3"})
        ASSERT_NE(add(admin, name, "rw", "Oper-pw.56").find("Successful"), std::string::npos);
    const uid_t uid = uidOf("oper3");
    Session& deleted = session("oper2");
    Session& lowered = session("oper3");
    EXPECT_NE(deleted.command("SysContact set-by-oper2").find("Successful"), std::string::npos)
        << deleted.output;
    // oper3 again, read-only, under the same uid (the last one given).
    EXPECT_NE(admin.command("UserPassword del oper3").find("Successful"), std::string::npos);
    ASSERT_NE(add(admin, "oper3", "r", "Oper-pw.78").find("Successful"), std::string::npos);
    ASSERT_EQ(uidOf("oper3"), uid);
    EXPECT_NE(admin.command("UserPassword del oper2").find("Successful"), std::string::npos);

    const size_t from = deleted.output.size();
    deleted.type("SysContact deleted-oper2\n");
    EXPECT_TRUE(deleted.waitFor("The account oper2 no longer exists: the session ends", from))
        << deleted.output;
    EXPECT_EQ(deleted.waitExit(), 0) << deleted.output;
    EXPECT_NE(lowered.command("SysContact lowered-oper3").find("Permission denied"),
              std::string::npos)
        << lowered.output;
    EXPECT_NE(lowered.command("whoami").find("oper3"), std::string::npos) << lowered.output;
    const std::string now = contact();
    EXPECT_NE(now.find("set-by-oper2"), std::string::npos) << now;
    EXPECT_EQ(now.find("deleted-oper2"), std::string::npos) << now;
    EXPECT_EQ(now.find("lowered-oper3"), std::string::npos) << now;
}

// A password with a byte above 0x7F is refused at the prompt, before any
// account is made or changed.
TEST_F(AccountsTest, PasswordOutsideTheRuleIsRefusedFirst) {
    addViewerAndOperator();
    const std::string before = stored();
    Session& s = session();
    const std::string bad = "caf\xc3\xa9-pw";
    EXPECT_NE(add(s, "newbie", "rw", bad).find("Password doesn't meet criteria"), std::string::npos)
        << s.output;
    EXPECT_NE(s.commandWithPassword("UserPassword password viewer", bad, 20000ms)
                  .find("Password doesn't meet criteria"),
              std::string::npos)
        << s.output;
    Session& own = session("viewer");
    EXPECT_NE(own.commandWithPassword("UserPassword password viewer", bad, 20000ms)
                  .find("Password doesn't meet criteria"),
              std::string::npos)
        << own.output;
    EXPECT_EQ(stored(), before);
    const std::string journal = readFile(path("/var/log/standins.journal"));
    EXPECT_EQ(journal.find("newbie"), std::string::npos) << journal;
}

// Two administrator sessions: A starts a command and stops at its password
// prompt, B changes the accounts meanwhile, then A answers. Each keeps the
// other's change; one that the other's makes impossible is refused. What
// each case leaves stays after a power cycle, in the user table, the
// password file and the web logins alike.
TEST_F(AccountsTest, ChangesOfTwoSessionsAtOnceKeepEachOther) {
    const std::string pw = "Both-pw.42";
    Session& a = session();
    Session& b = session();
    for (const char* name : {"c0", "p0"})
        ASSERT_NE(add(a, name, "rw", pw).find("Successful"), std::string::npos) << a.output;
    struct Case {
        const char* first;                // A's command, up to its prompt
        std::vector<std::string> others;  // B's commands meanwhile ("+" asks a password)
        const char* reply;                // A's answer once it has its password
        std::vector<std::string> kept;    // in the table with their accounts
        std::vector<std::string> gone;    // in neither
    };
    const Case cases[] = {
        {"UserPassword add c1 r", {"+UserPassword add c2 r"}, "Successful", {"c1", "c2"}, {}},
        {"UserPassword add c3 rw", {"UserPassword del c0"}, "Successful", {"c3"}, {"c0"}},
        {"UserPassword add c4 r", {"+UserPassword add c4 rw"}, "c4 already found", {"c4"}, {}},
        {"UserPassword password p0",
         {"UserPassword del p0", "+UserPassword add c5 r"},
         "p0 not found",
         {"c5"},
         {"p0"}},
    };
    std::vector<std::string> kept, gone;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        const size_t from = startPrompted(a, c.first);
        for (const std::string& other : c.others) {
            const std::string shown = other[0] == '+'
                                          ? b.commandWithPassword(other.substr(1), pw, 20000ms)
                                          : b.command(other, 20000ms);
            EXPECT_NE(shown.find("Successful"), std::string::npos) << b.output;
        }
        EXPECT_NE(answer(a, from, pw).find(c.reply), std::string::npos) << a.output;
        kept.insert(kept.end(), c.kept.begin(), c.kept.end());
        gone.insert(gone.end(), c.gone.begin(), c.gone.end());
    }
    const std::string listed = a.command("UserPassword");
    EXPECT_NE(listed.find("c4\trw"), std::string::npos) << listed;
    for (const std::string& name : kept)
        EXPECT_NE(listed.find(name + "\t"), std::string::npos) << name << listed;
    for (const std::string& name : gone)
        EXPECT_EQ(listed.find(name + "\t"), std::string::npos) << name << listed;
    expectBackupInStep();

    powerCycle(a);
    ASSERT_FALSE(HasFailure());
    const std::string after = listing();
    for (const std::string& name : kept) {
        EXPECT_NE(after.find(name + "\t"), std::string::npos) << name << after;
        EXPECT_TRUE(testsupport::md5CryptOf(pw, hashOf(name))) << name;
        EXPECT_EQ(webStatus(name + ":" + pw), 200) << name;
    }
    for (const std::string& name : gone) expectGone(name);
    const std::string log = readFile(path("/var/log/zelv.log"));
    EXPECT_EQ(log.find("had no user table row"), std::string::npos) << log;
}

// An add whose prompt met another session's add of the last free row is
// refused once its password is typed, with no account, row or web login
// made and the password backup in step with the password file.
TEST_F(AccountsTest, AnAddThatFindsTheTableFullAtItsEndIsRefused) {
    const std::string pw = "Full-pw.42";
    Session& a = session();
    Session& b = session();
    // Every craft row but one taken.
    for (int i = 0; i < kSysUsers - kFixedUserRows - 1; i++)
        ASSERT_NE(add(a, "f" + std::to_string(i), "r", pw).find("Successful"), std::string::npos)
            << a.output;
    const size_t from = startPrompted(a, "UserPassword add late1 rw");
    EXPECT_NE(add(b, "late2", "r", pw).find("Successful"), std::string::npos) << b.output;
    const std::string before = stored();
    const std::string shown = answer(a, from, pw);
    EXPECT_NE(shown.find("No space for late1"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Successful"), std::string::npos) << shown;
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(hashOf("late1"), "");
    EXPECT_FALSE(webLogin("late1"));
    const std::string listed = a.command("UserPassword");
    EXPECT_EQ(listed.find("late1\t"), std::string::npos) << listed;
    EXPECT_NE(listed.find("late2\tr-"), std::string::npos) << listed;
    EXPECT_NE(hashOf("late2"), "");
    expectBackupInStep();
    const std::string journal = readFile(path("/var/log/standins.journal"));
    EXPECT_EQ(journal.find("late1"), std::string::npos) << journal;
}

}  // namespace
