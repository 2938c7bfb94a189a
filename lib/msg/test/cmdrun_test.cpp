// The command runner: word splitting and its limits, wait statuses, the
// pipe runner and standard input, all on the stand-ins of a root.
#include "msg/cmdrun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin_root.h"
#include "testsupport/passwd_hash.h"

namespace {

using Words = std::vector<std::string>;

// Each word brings its own leading space, so the result can follow a path directly: words(3) is "
// w1 w2 w3", words(0) is empty.
std::string words(int n, const char* prefix = "w") {
    std::string s;
    for (int i = 1; i <= n; i++) s += " " + std::string(prefix) + std::to_string(i);
    return s;
}

// The first word becomes the path and is not repeated in the vector, which may stay empty. A word
// may have 199 characters; at 200 the whole line is refused, not shortened.
TEST(CmdSplit, PathThenArgumentVector) {
    struct Case {
        std::string line;
        bool ok;
        std::string path;
        Words args;
    } cases[] = {
        {"/sbin/reboot reboot", true, "/sbin/reboot", {"reboot"}},
        {"/sbin/reboot", true, "/sbin/reboot", {}},
        {"   /bin/mv  mv   -f a    b  ", true, "/bin/mv", {"mv", "-f", "a", "b"}},
        {"", false, "", {}},
        {"     ", false, "", {}},
        {"/bin/x x " + std::string(199, 'a'), true, "/bin/x", {"x", std::string(199, 'a')}},
        {"/bin/x x " + std::string(200, 'a'), false, "", {}},
    };
    for (const auto& c : cases) {
        auto w = cmdSplit(c.line.c_str());
        ASSERT_EQ(w.has_value(), c.ok) << c.line;
        // A refused line holds no value, so w must not be read past here.
        if (!c.ok) continue;
        EXPECT_EQ(w->path, c.path) << c.line;
        EXPECT_EQ(w->args, c.args) << c.line;
    }
    EXPECT_FALSE(cmdSplit(nullptr));
}

// The path does not count towards the fifteen: of w1 to w20 behind it, w16 to w20 go.
TEST(CmdSplit, KeepsFifteenWordsAndDropsTheRest) {
    auto w = cmdSplit(("/bin/echo" + words(20)).c_str());
    ASSERT_TRUE(w);
    ASSERT_EQ(w->args.size(), 15u);
    EXPECT_EQ(w->args.front(), "w1");
    EXPECT_EQ(w->args.back(), "w15");
    // A dropped word is not measured: it is never passed on.
    EXPECT_TRUE(cmdSplit(("/bin/echo" + words(15) + " " + std::string(300, 'x')).c_str()));
}

class CmdRunTest : public msgtest::StandinRoot {};

TEST_F(CmdRunTest, RunsTheProgramWithItsVector) {
    // The vector starts with "echo", which takes one of the fifteen places, so the journal ends at
    // w14, not w15.
    EXPECT_EQ(exec_sh_command(("/bin/echo echo" + words(20)).c_str(), 500, 1), 0);
    EXPECT_EQ(journal(), "echo" + words(14) + "\n");
}

TEST_F(CmdRunTest, WaitStatuses) {
    put("/etc/passwd", "bob:x:1001:1001::/home/bob:/bin/sh\n");
    EXPECT_EQ(exec_sh_command("/usr/sbin/deluser deluser bob", 500, 1), 0);
    // The first run removed bob, so the same line now fails with exit code 1. A wait status
    // carries the exit code in its second byte: 1 << 8 is 256.
    EXPECT_EQ(exec_sh_command("/usr/sbin/deluser deluser bob", 500, 1), 1 << 8);
    // A program the root does not hold is never taken from the host.
    EXPECT_EQ(exec_sh_command("/bin/true true", 500, 1), 127 << 8);
    // A relative path ends in 127 as well, although the root does have /bin/echo; the journal
    // below shows that neither line ran anything.
    EXPECT_EQ(exec_sh_command("bin/echo echo relative", 500, 1), 127 << 8);
    EXPECT_EQ(journal(), "deluser bob\ndeluser bob\n");
}

TEST_F(CmdRunTest, RefusedLinesStartNothing) {
    EXPECT_EQ(exec_sh_command(nullptr, 500, 1), -1);
    EXPECT_EQ(exec_sh_command("/bin/echo echo x", 0, 1), -1);
    EXPECT_EQ(exec_sh_command("   ", 500, 1), -1);
    EXPECT_EQ(exec_sh_command(("/bin/echo echo " + std::string(200, 'a')).c_str(), 500, 1), -1);
    // A pipe needs a command on both sides of the bar: first the bar is missing, then what should
    // follow it.
    EXPECT_EQ(exec_sh_pipe("/bin/echo echo x", 500), -1);
    EXPECT_EQ(exec_sh_pipe("/bin/echo echo x |", 500), -1);
    EXPECT_EQ(exec_sh_input("/usr/sbin/chpasswd chpasswd", 500, std::string(5000, 'x')), -1);
    // Checked before the accepted line below, which does run a program and would add an entry.
    EXPECT_EQ(journal(), "");
    // 199 characters are accepted.
    EXPECT_EQ(exec_sh_command(("/bin/echo echo " + std::string(199, 'a')).c_str(), 500, 1), 0);
}

TEST_F(CmdRunTest, PipeFeedsTheSecondCommandAndGivesItsStatus) {
    // No password matches a field of "!", so the match below can only come from this run.
    put("/etc/passwd", "bob:!:1001:1001::/home/bob:/bin/Zelv/clnt\n");
    EXPECT_EQ(exec_sh_pipe("/bin/echo echo bob:pw42 |/usr/sbin/chpasswd chpasswd -m MD5", 500), 0);
    EXPECT_TRUE(
        testsupport::md5CryptOf("pw42", testsupport::passwdField(readFile("/etc/passwd"), "bob")));
    // eve has no entry in the passwd file, so chpasswd exits with 1; echo itself succeeds, which
    // shows whose status is returned.
    EXPECT_EQ(exec_sh_pipe("/bin/echo echo eve:pw42 |/usr/sbin/chpasswd chpasswd -m MD5", 500),
              1 << 8);
    // The first command still runs when the second cannot be started: its echo is the journal's
    // last entry.
    EXPECT_EQ(exec_sh_pipe("/bin/echo echo bob:pw |/usr/sbin/missing missing", 500), 127 << 8);
    EXPECT_EQ(journal(),
              "echo bob:pw42\nchpasswd -m MD5 <<< bob:*\\n\n"
              "echo eve:pw42\nchpasswd -m MD5 <<< eve:*\\n\n"
              "echo bob:pw\n");
}

TEST_F(CmdRunTest, InputReachesTheProgramOutsideItsArguments) {
    put("/etc/passwd", "bob:!:1001:1001::/home/bob:/bin/Zelv/clnt\n");
    EXPECT_EQ(exec_sh_input("/usr/sbin/chpasswd chpasswd -m MD5", 500, "bob:Zq7secret\n"), 0);
    std::string passwd = readFile("/etc/passwd");
    EXPECT_TRUE(testsupport::md5CryptOf("Zq7secret", testsupport::passwdField(passwd, "bob")));
    // The password may appear in neither place: not in clear in the passwd file, nor in the
    // journal, which shows the arguments and masks the input.
    EXPECT_EQ(passwd.find("Zq7secret"), std::string::npos);
    EXPECT_EQ(journal(), "chpasswd -m MD5 <<< bob:*\\n\n");
    EXPECT_EQ(exec_sh_input("/usr/sbin/chpasswd chpasswd -m MD5", 500, "eve:x1\n"), 1 << 8);
}

}  // namespace
