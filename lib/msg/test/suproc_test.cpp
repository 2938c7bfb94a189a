// The privileged command service: which lines it takes and what it checks
// in them, what runs for each, and one exchange per connection.
#include "msg/suproc.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "standin_root.h"

namespace {

constexpr const char* kAdd =
    "/usr/sbin/adduser adduser -G root -s /bin/Zelv/clnt -D -h /home/zelv ";
constexpr const char* kDel = "/usr/sbin/deluser deluser ";
constexpr const char* kCp = "/bin/cp cp -f /etc/passwd ";

std::string pw(const std::string& pair) {
    return "/bin/echo echo " + pair + " |/usr/sbin/chpasswd chpasswd -m MD5";
}

// The user table: the three fixed rows and two operators, one of them
// without an account yet.
bool inTable(const char* name) {
    for (const char* n : {"root", "zelv", "admin", "bob", "carol"})
        if (std::strcmp(n, name) == 0) return true;
    return false;
}

int gBackups = 0;
int countBackup() {
    gBackups++;
    return 0;
}

class SuprocTest : public msgtest::StandinRoot {
   protected:
    void SetUp() override {
        StandinRoot::SetUp();
        put("/etc/passwd",
            "root:x:0:0:root:/root:/bin/sh\n"
            "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
            "toor:x:0:0::/root:/bin/Zelv/clnt\n"
            "admin:!:100:0::/home/zelv:/bin/Zelv/clnt\n"
            "bob:!:1001:1001::/home/zelv:/bin/Zelv/clnt\n");
        suproc_set_accounts({inTable, countBackup, nullptr});
        gBackups = 0;
    }
    void TearDown() override {
        suproc_set_accounts({});
        StandinRoot::TearDown();
    }
};

TEST_F(SuprocTest, AcceptsOnlyTheAccountLinesWithWhatTheyMayCarry) {
    struct Case {
        std::string line;
        bool accepted;
    } cases[] = {
        {kAdd + std::string("newbie"), true},
        {kAdd + std::string("bob"), false},     // in the table
        {kAdd + std::string("carol"), false},   // in the table, no account yet
        {kAdd + std::string("daemon"), false},  // in the password database
        {kAdd + std::string("root"), false},
        {kAdd + std::string("-u0"), false},
        {kAdd + std::string("-o"), false},
        {kAdd + std::string("a:b"), false},
        {kAdd + std::string("eve\nroot"), false},
        {kAdd + std::string("eve\t"), false},
        {kAdd + std::string(21, 'n'), false},
        {kAdd + std::string(20, 'n'), true},
        {kAdd + std::string("eve extra"), false},
        {"/usr/sbin/adduser adduser -G wheel -s /bin/Zelv/clnt -D -h /home/zelv eve", false},
        {"/usr/sbin/adduser adduser -G root -s /bin/sh -D -h /home/zelv eve", false},
        {kDel + std::string("bob"), true},
        {kDel + std::string("root"), false},
        {kDel + std::string("zelv"), false},
        {kDel + std::string("admin"), false},
        {kDel + std::string("daemon"), false},  // not an account of the craft interface
        {kDel + std::string("toor"), false},    // the superuser under another name
        {kDel + std::string("ghost"), false},
        {kDel + std::string("-f"), false},
        {kDel + std::string("bob root"), false},
        {pw("bob:Secret7"), true},
        {pw("admin:Secret7"), true},
        {pw("root:Secret7"), false},
        {pw("toor:Secret7"), false},
        {pw("daemon:Secret7"), false},
        {pw("ghost:Secret7"), false},
        {pw("bob:Secret7\nroot:Secret7"), false},  // a second line for chpasswd
        {pw("bob:Secret7\nbob:x"), false},
        {pw("bob:Sec ret7"), false},
        {pw("bob:Secret7 root:Secret7"), false},
        {pw("bob:x"), false},
        {pw("bob:" + std::string(21, 'x')), false},
        {pw("bob"), false},
        {pw(":Secret7"), false},
        {pw("-bob:Secret7"), false},
        {"/bin/echo echo bob:Secret7 |/bin/sh sh", false},
        {"/bin/echo echo bob:Secret7 |/usr/sbin/chpasswd chpasswd -m MD5 |/bin/sh sh", false},
        {"/bin/echo  echo bob:Secret7 |/usr/sbin/chpasswd chpasswd -m MD5", false},
        {kCp + std::string("/mnt/user1/passwd"), true},
        {kCp + std::string("/tmp/passwd"), false},
        {kCp + std::string("/mnt/user1/passwd.sum"), false},
        {kCp + std::string("/mnt/user1/passwd /etc/shadow"), false},
        {"/bin/cp cp -f /etc/shadow /mnt/user1/passwd", false},
        {"/bin/sh sh", false},
        {"/bin/sh sh -c id", false},
        {"/sbin/reboot reboot", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(suprocCheck(c.line.c_str()).has_value(), c.accepted) << c.line;
}

// The craft side's builders give exactly the lines the service takes, and
// the service reads back what they put in.
TEST(SuprocLines, BuildersWriteTheLinesTheParserReads) {
    using Build = int (*)(char*, size_t);
    struct Case {
        Build build;
        std::string expected;
        SuprocOp op;
        const char* arg;
        const char* password;
    } cases[] = {
        {[](char* o, size_t n) { return suprocAddUserLine(o, n, "bob"); },
         std::string(kAdd) + "bob", SuprocOp::AddUser, "bob", ""},
        {[](char* o, size_t n) { return suprocDelUserLine(o, n, "bob"); },
         std::string(kDel) + "bob", SuprocOp::DelUser, "bob", ""},
        {[](char* o, size_t n) { return suprocPasswordLine(o, n, "admin", "s3cret"); },
         pw("admin:s3cret"), SuprocOp::SetPassword, "admin", "s3cret"},
        {[](char* o, size_t n) { return suprocBackupLine(o, n, kSuprocBackupPath); },
         std::string(kCp) + "/mnt/user1/passwd", SuprocOp::Backup, "/mnt/user1/passwd", ""},
    };
    for (const Case& c : cases) {
        char line[kSuprocBufSize];
        EXPECT_EQ(c.build(line, sizeof line), int(c.expected.size()));
        EXPECT_EQ(line, c.expected);
        auto parsed = suprocParseLine(line);
        ASSERT_TRUE(parsed) << line;
        EXPECT_EQ(parsed->op, c.op);
        EXPECT_EQ(parsed->arg, c.arg);
        EXPECT_EQ(parsed->password, c.password);
        // A line cut by its buffer says so.
        char small[16];
        EXPECT_GE(c.build(small, sizeof small), int(sizeof small));
    }
    EXPECT_FALSE(suprocParseLine("/usr/sbin/deluser deluser"));
    EXPECT_FALSE(suprocParseLine("/usr/sbin/deluser deluser a b"));
}

TEST_F(SuprocTest, WithoutTheUserTableNothingIsAdded) {
    suproc_set_accounts({});
    EXPECT_FALSE(suprocCheck((kAdd + std::string("newbie")).c_str()));
    EXPECT_EQ(suprocRun((kCp + std::string("/mnt/user1/passwd")).c_str()), "/bin/cp failed");
}

TEST_F(SuprocTest, RepliesAndWhatRuns) {
    EXPECT_EQ(suprocRun(""), "Empty command");
    EXPECT_EQ(suprocRun("/bin/sh sh"), "/bin/sh failed");
    EXPECT_EQ(suprocRun((kAdd + std::string("root")).c_str()), "/usr/sbin/adduser failed");
    EXPECT_EQ(journal(), "");

    EXPECT_EQ(suprocRun((kAdd + std::string("newbie")).c_str()), "/usr/sbin/adduser succeeded");
    EXPECT_NE(readFile("/etc/passwd").find("\nnewbie:"), std::string::npos);
    EXPECT_EQ(suprocRun(pw("newbie:Secret7").c_str()), "/bin/echo succeeded");
    EXPECT_EQ(suprocRun((kCp + std::string("/mnt/user1/passwd")).c_str()), "/bin/cp succeeded");
    EXPECT_EQ(gBackups, 1);
    EXPECT_EQ(suprocRun((kDel + std::string("newbie")).c_str()), "/usr/sbin/deluser succeeded");
    EXPECT_EQ(readFile("/etc/passwd").find("newbie"), std::string::npos);
    // The password went to chpasswd's standard input: no argument list
    // and no journal line holds it.
    EXPECT_EQ(journal(),
              "adduser -G root -s /bin/Zelv/clnt -D -h /home/zelv newbie\n"
              "chpasswd -m MD5 <<< newbie:*\\n\n"
              "deluser newbie\n");
}

// One exchange on a connected socket, the service on the other end.
std::string exchange(const std::string& bytes, bool closeAfter = false) {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    std::thread service([fd = sv[1]] { suprocServe(fd); });
    EXPECT_EQ(write(sv[0], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    if (closeAfter) shutdown(sv[0], SHUT_WR);
    std::string reply;
    char buf[300];
    for (ssize_t n; (n = read(sv[0], buf, sizeof buf)) > 0;) reply.append(buf, size_t(n));
    close(sv[0]);
    service.join();
    return reply;
}

std::string padded(const std::string& line) {
    std::string b = line;
    b.resize(500, '\0');  // the client sends its whole buffer
    return b;
}

TEST_F(SuprocTest, OneLinePerConnection) {
    EXPECT_EQ(exchange(padded(kAdd + std::string("longername"))), "/usr/sbin/adduser succeeded");
    // A shorter line after a longer one runs exactly as sent.
    EXPECT_EQ(exchange(padded(kDel + std::string("bob"))), "/usr/sbin/deluser succeeded");
    EXPECT_EQ(exchange("/bin/sh sh", true), "/bin/sh failed");
    EXPECT_EQ(exchange("", true), "Empty command");
    EXPECT_EQ(journal(),
              "adduser -G root -s /bin/Zelv/clnt -D -h /home/zelv longername\n"
              "deluser bob\n");
}

TEST_F(SuprocTest, LineInSeveralPiecesIsReadWhole) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    std::thread service([fd = sv[1]] { suprocServe(fd); });
    std::string line = kDel + std::string("bob");
    ASSERT_EQ(write(sv[0], line.data(), 10), 10);
    // The rest follows only once the service has taken the first piece.
    int64_t deadline = plat::monotonicMs() + 5000;
    int queued = 1;
    while ((ioctl(sv[1], FIONREAD, &queued) != 0 || queued > 0) && plat::monotonicMs() < deadline)
        sched_yield();
    EXPECT_EQ(queued, 0);
    ASSERT_EQ(write(sv[0], line.c_str() + 10, line.size() + 1 - 10), ssize_t(line.size() + 1 - 10));
    char buf[300] = {};
    ssize_t n = read(sv[0], buf, sizeof buf - 1);
    close(sv[0]);
    service.join();
    EXPECT_EQ(std::string(buf, n > 0 ? size_t(n) : 0), "/usr/sbin/deluser succeeded");
}

TEST_F(SuprocTest, SilentClientGetsAnAnswerAfterTheTimeOut) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    std::thread service([fd = sv[1]] { suprocServe(fd); });
    char buf[300] = {};
    ssize_t n = read(sv[0], buf, sizeof buf - 1);  // blocks until the service gives up
    close(sv[0]);
    service.join();
    EXPECT_EQ(std::string(buf, n > 0 ? size_t(n) : 0), "Empty command");
}

}  // namespace

namespace {

// Peers: the superuser and the craft accounts, by the uid of the open end
// of the connection in the kernel's socket table (platform/tcp_peer.h).
TEST_F(SuprocTest, PeersAreTheSuperuserAndTheCraftAccounts) {
    EXPECT_TRUE(suprocPeerAllowed(0));
    EXPECT_TRUE(suprocPeerAllowed(1001));   // bob: a craft account
    EXPECT_FALSE(suprocPeerAllowed(1));     // daemon
    EXPECT_FALSE(suprocPeerAllowed(1000));  // no account
    EXPECT_FALSE(suprocPeerAllowed(-1));    // not told
}

// The user table's rights of the fixture's accounts: admin has the
// administration right, bob has not, carol has a row but no account.
int adminRight(const char* name) {
    if (std::strcmp(name, "admin") == 0) return 1;
    return inTable(name) ? 0 : -1;
}

// What each peer may have run: the superuser and an administrator every
// line, an account without the right only its own password and the
// backup, an account without a row of the user table nothing.
TEST_F(SuprocTest, PeersHaveTheLinesOfTheirRights) {
    suproc_set_accounts({inTable, countBackup, adminRight});
    put("/etc/passwd", readFile("/etc/passwd") + "dave:!:1002:1002::/home/zelv:/bin/Zelv/clnt\n");
    const std::string backup = kCp + std::string("/mnt/user1/passwd");
    const struct {
        long uid;
        std::string line;
        bool accepted;
    } cases[] = {
        {0, kAdd + std::string("newbie"), true},
        {0, kDel + std::string("bob"), true},
        {100, kAdd + std::string("newbie"), true},
        {100, kDel + std::string("bob"), true},
        {100, pw("bob:Bb3xyz7q"), true},
        {100, backup, true},
        {1001, pw("bob:Bb3xyz7q"), true},
        {1001, backup, true},
        {1001, pw("admin:Bb3xyz7q"), false},
        {1001, kAdd + std::string("newbie"), false},
        {1001, kDel + std::string("bob"), false},
        {1002, pw("dave:Dd3xyz7q"), false},
        {1002, backup, false},
        {1, backup, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(suprocCheck(c.line.c_str(), suprocPeerOf(c.uid, 0)).has_value(), c.accepted)
            << "uid " << c.uid << ": " << c.line;
    // A refused line runs nothing and answers as any refused line.
    EXPECT_EQ(suprocRun((kDel + std::string("bob")).c_str(), suprocPeerOf(1001, 0)),
              "/usr/sbin/deluser failed");
    EXPECT_NE(readFile("/etc/passwd").find("\nbob:"), std::string::npos);
    EXPECT_EQ(journal(), "");
    // Without the user table's rights no craft account has any line.
    suproc_set_accounts({inTable, countBackup, nullptr});
    EXPECT_FALSE(suprocCheck(backup.c_str(), suprocPeerOf(100, 0)));
}

}  // namespace
