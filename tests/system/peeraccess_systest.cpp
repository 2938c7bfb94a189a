// Who the request port 4000 and the privileged command service on port
// 4001 serve, on a running chassis: a connection that its maker closes at
// once is no one's (its end in the kernel's socket table is orphaned and
// shows uid 0); idle connections of an admitted account hold up no other
// peer's line; a path named console is no console; and no uid outside the
// chassis' accounts reads a password hash.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "local_peer.h"
#include "msg/suproc.h"
#include "platform/fd.h"
#include "session.h"
#include "testsupport/passwd_hash.h"
#include "webpost.h"

// A namespace of its own: the test programs are built as unity files.
namespace peeraccess {
namespace {

using namespace systest;
using Clock = std::chrono::steady_clock;

class PeerAccessTest : public LocalPeerTest {
   protected:
    // The status of a readback posted through the web as login.
    int readbackAs(const std::string& login) {
        return webPost(login,
                       "source=system-command&slot-id=0&command-name=SysContact"
                       "&Submit-System=Readback")
            .status;
    }
};

// Bursts of connections that uid 65534 closes as soon as the request is
// sent: neither port serves them as the superuser.
TEST_F(PeerAccessTest, ConnectionsClosedAtOnceAreServedAsNoOne) {
    const std::string setContact =
        "username=admin&source=system-command&slot-id=0&command-name=SysContact"
        "&Submit-System=Set&cvalue=Nobody20";
    const std::string setPassword = craftLine(pw("admin:Nobody-Owns"));
    const std::string contactBefore = contact();
    const std::string before = stored();
    ASSERT_EQ(contactBefore.find("Nobody20"), std::string::npos) << contactBefore;
    const struct {
        uint16_t port;
        const std::string& bytes;
    } bursts[] = {{4000, setContact}, {4001, setPassword}};
    for (const auto& b : bursts) {
        SCOPED_TRACE(b.port);
        std::string sent = runAs(kNobody, false, [&] {
            int n = 0;
            for (int burst = 0; burst < 10; burst++)
                for (int i = 0; i < 10; i++) {
                    plat::Fd fd = connectLoopback(b.port);
                    if (fd && ::send(fd.get(), b.bytes.data(), b.bytes.size(), MSG_NOSIGNAL) ==
                                  ssize_t(b.bytes.size()))
                        n++;
                }
            return std::to_string(n);
        });
        EXPECT_EQ(sent, "100");
    }
    // Both ports take connections in their order: once a request of the
    // superuser made after the bursts is answered, every burst was seen.
    EXPECT_EQ(exchange(4001, craftLine("")), "Empty command");
    EXPECT_EQ(contact(), contactBefore);
    EXPECT_EQ(stored(), before);
    EXPECT_TRUE(waitForLog("request server: peer uid")) << log();
    EXPECT_TRUE(waitForLog("privileged command service: peer uid")) << log();
    EXPECT_EQ(readbackAs("admin:Nobody-Owns"), 401);
    EXPECT_EQ(readbackAs(adminLogin()), 200);
}

// Ten connections of a read-only account that send nothing: a line of the
// superuser meanwhile is answered at once; the account's share of the
// slots is served its (empty) line at the deadline, and those beyond it are
// closed at once.
TEST_F(PeerAccessTest, IdleConnectionsDelayNoOtherLine) {
    constexpr int kIdle = 10;
    addViewerAndOperator();
    const uid_t viewer = uidOf("viewer");
    ASSERT_NE(viewer, 0u);
    Holder holder([&](const HolderEnd& end) {
        if (!becomeAccount(viewer, true)) return 127;
        std::vector<plat::Fd> held;
        for (int i = 0; i < kIdle; i++) {
            held.push_back(connectLoopback(4001));
            if (!held.back()) return 1;
        }
        if (!end.ready()) return 1;
        // Each idle connection ends on the service's side within the
        // time: the share with its reply (none was sent, so "Empty
        // command"), the rest with nothing.
        int answered = 0, closed = 0;
        for (plat::Fd& fd : held) {
            const std::string reply = replyUntilClosed(fd.get(), 15000ms);
            if (reply == "Empty command") answered++;
            if (reply == "") closed++;
        }
        return answered == int(kSuprocAccountConnections) && answered + closed == kIdle ? 0 : 2;
    });
    ASSERT_NE(holder.ready(), '\0') << "the idle connections were not made";
    const auto t0 = Clock::now();
    EXPECT_EQ(exchange(4001, craftLine(kBackup)), "/bin/cp succeeded");
    const auto took = std::chrono::duration_cast<Ms>(Clock::now() - t0);
    EXPECT_LT(took.count(), 5000) << "a root line behind " << kIdle << " idle connections";
    const int status = holder.release();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "idle connections not closed in time: " << status;
    EXPECT_EQ(readFile(path("/mnt/user1/passwd")), readFile(path("/etc/passwd")));
}

// A read-only account keeping 300 connections open that send nothing, each
// one the service closes made again at once: lines of the superuser and of
// another account meanwhile are each answered in far less time than the
// idle connections' deadlines would take to free a slot for them.
TEST_F(PeerAccessTest, OneAccountsIdleConnectionsHoldOnlyItsShare) {
    constexpr int kIdle = 300;
    addViewerAndOperator();
    const uid_t viewer = uidOf("viewer"), oper2 = uidOf("oper2");
    ASSERT_NE(viewer, 0u);
    ASSERT_NE(oper2, 0u);
    auto line = [&](bool root) {
        const auto t0 = Clock::now();
        const std::string reply =
            root ? exchange(4001, craftLine(kBackup))
                 : runAs(oper2, true, [&] { return exchange(4001, craftLine(kBackup)); });
        EXPECT_EQ(reply, "/bin/cp succeeded") << (root ? "root" : "oper2");
        return std::make_pair(reply == "/bin/cp succeeded",
                              std::chrono::duration_cast<Ms>(Clock::now() - t0));
    };
    // The same lines without idle connections: what a line takes on this
    // build and load.
    Ms alone{0};
    for (int i = 0; i < 4; i++) alone = std::max(alone, line(i % 2 == 0).second);
    Holder holder([&](const HolderEnd& end) {
        if (!becomeAccount(viewer, true)) return 127;
        std::vector<plat::Fd> held(kIdle);
        std::vector<pollfd> fds(kIdle + 1);
        for (int i = 0; i < kIdle; i++)
            if (!(held[size_t(i)] = connectLoopback(4001))) return 1;
        if (!end.ready()) return 1;
        for (;;) {
            for (int i = 0; i < kIdle; i++) fds[size_t(i)] = {held[size_t(i)].get(), POLLIN, 0};
            fds[kIdle] = {end.releaseFd, POLLIN, 0};
            if (::poll(fds.data(), fds.size(), 10000) <= 0 || fds[kIdle].revents) return 0;
            for (int i = 0; i < kIdle; i++) {
                if (!fds[size_t(i)].revents) continue;
                char sink[64];
                if (::recv(held[size_t(i)].get(), sink, sizeof sink, MSG_DONTWAIT) > 0) continue;
                if (!(held[size_t(i)] = connectLoopback(4001))) return 1;
            }
        }
    });
    ASSERT_NE(holder.ready(), '\0') << "the idle connections were not made";
    // Lines one after the other for 3 s: past the service's 2 s deadline of
    // the first idle ones, while every closed one is made again.
    Ms slowest{0};
    int lines = 0;
    for (const auto start = Clock::now(); Clock::now() - start < 3000ms; lines++) {
        const auto [answered, took] = line(lines % 2 == 0);
        slowest = std::max(slowest, took);
        if (!answered) break;
    }
    // Were the idle connections to fill the slots, a line would wait in the
    // backlog behind them, a slot freed per idle deadline and taken again by
    // the next of them: kIdle / kSuprocConnections deadlines (about 36 s).
    // Three deadlines beside three times the line alone leave room for the
    // refused connections that a loaded sanitizer build takes in turn.
    const Ms bound = 3 * Ms(kSuprocRecvTimeoutMs) + 3 * alone;
    EXPECT_LT(slowest.count(), bound.count())
        << lines << " lines behind " << kIdle << " idle connections; " << alone.count()
        << " ms alone";
    const int status = holder.release();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A read-only account sending refused lines as fast as it can for 6 s:
// its refusals add a line a second to the log at most, and a refusal of
// another account meanwhile is logged at once.
TEST_F(PeerAccessTest, OneAccountsRefusedLinesAreLoggedBounded) {
    constexpr auto kFlood = 6000ms;
    addViewerAndOperator();
    const uid_t viewer = uidOf("viewer"), oper2 = uidOf("oper2");
    ASSERT_NE(viewer, 0u);
    ASSERT_NE(oper2, 0u);
    const std::string before = stored();
    const size_t logFrom = log().size();
    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    pid_t flooder = ::fork();
    if (flooder == 0) {
        ::close(started[0]);
        if (!becomeAccount(viewer, true)) _exit(127);
        const std::string line = craftLine(kDel + "admin");
        const auto t0 = Clock::now();
        long refused = 0;
        while (Clock::now() - t0 < kFlood) {
            if (exchange(4001, line) != "/usr/sbin/deluser failed") _exit(1);
            if (++refused == 100 && ::write(started[1], "s", 1) != 1) _exit(1);
        }
        _exit(refused > 1000 ? 0 : 2);
    }
    ::close(started[1]);
    char c = 0;
    ASSERT_EQ(::read(started[0], &c, 1), 1) << "no refusals";
    ::close(started[0]);
    // The flood is on: another account's refusal is its own first line.
    EXPECT_EQ(runAs(oper2, true, [&] { return exchange(4001, craftLine(kDel + "viewer")); }),
              "/usr/sbin/deluser failed");
    EXPECT_TRUE(waitForLog("privileged command refused: /usr/sbin/deluser (account oper2)"))
        << log().substr(logFrom);
    int status = 0;
    ::waitpid(flooder, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string grown = log().substr(logFrom);
    int viewerLines = 0;
    for (size_t at = grown.find("(account viewer)"); at != std::string::npos;
         at = grown.find("(account viewer)", at + 1))
        viewerLines++;
    EXPECT_LE(viewerLines, 8) << grown;
    EXPECT_LT(grown.size(), 8192u) << grown.substr(0, 4096);
    EXPECT_EQ(stored(), before);
}

// The refusal lines of port 4001 in the log from byte from on, and the
// refusals they stand for: each line one, and those it reports held back.
struct RefusalLines {
    int lines = 0;
    long refusals = 0;
};
RefusalLines refusalLines(const std::string& log, size_t from) {
    static const std::string kLine = "privileged command service: peer uid ";
    static const std::string kMore = " refused (and ";
    RefusalLines r;
    for (size_t at = log.find(kLine, from); at != std::string::npos; at = log.find(kLine, at + 1)) {
        const size_t end = log.find('\n', at);
        const std::string line = log.substr(at, end - at);
        r.lines++;
        r.refusals++;
        const size_t more = line.find(kMore);
        if (more != std::string::npos) r.refusals += std::stol(line.substr(more + kMore.size()));
    }
    return r;
}

// uid 65534 connecting and closing in a loop: the service logs its
// refusals at most once a second, with the count of those held back, and
// a line of the superuser made after every few hundred of them finds room
// at once: its connection is not dropped to be tried again.
TEST_F(PeerAccessTest, AFloodOfRefusedConnectionsIsLoggedBoundedAndDelaysNoRootLine) {
    constexpr auto kFlood = 3000ms;
    constexpr long kPace = 256;  // flood connections between two root lines
    const size_t logFrom = log().size();
    // A root line that the flood's connections would hold back finds the
    // backlog full: its connection attempt is dropped and tried again a
    // second later (the kernel's first retransmission). Made at once, its
    // connection counts no retransmission and takes no time of the
    // service, so on a loaded machine too it is made well within that
    // second; the line as a whole is bound against the same lines without
    // the flood, which the service's refusals slow a little.
    struct Line {
        Ms connect, whole;
        uint32_t retransmissions;
    };
    std::vector<Line> lines;
    auto rootLine = [&] {
        const auto sent = Clock::now();
        plat::Fd fd = connectLoopback(4001);
        const Ms connect = std::chrono::duration_cast<Ms>(Clock::now() - sent);
        tcp_info info{};
        socklen_t size = sizeof info;
        EXPECT_EQ(::getsockopt(fd.get(), IPPROTO_TCP, TCP_INFO, &info, &size), 0);
        const std::string bytes = craftLine(kBackup);
        EXPECT_EQ(::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  ssize_t(bytes.size()));
        EXPECT_EQ(replyUntilClosed(fd.get(), 30000ms), "/bin/cp succeeded");
        return Line{connect, std::chrono::duration_cast<Ms>(Clock::now() - sent),
                    info.tcpi_total_retrans};
    };
    Ms alone{0};
    for (int i = 0; i < 4; i++) alone = std::max(alone, rootLine().whole);
    int progress[2], stop[2], count[2];
    ASSERT_EQ(::pipe(progress), 0);
    ASSERT_EQ(::pipe(stop), 0);
    ASSERT_EQ(::pipe(count), 0);
    pid_t flooder = ::fork();
    if (flooder == 0) {
        ::close(progress[0]);
        ::close(stop[1]);
        ::close(count[0]);
        if (!becomeAccount(kNobody, false)) _exit(127);
        long made = 0;
        for (;; made++) {
            if (made % kPace == 0) {
                pollfd p{stop[0], POLLIN, 0};
                if (::poll(&p, 1, 0) != 0 || ::write(progress[1], "p", 1) != 1) break;
            }
            if (!connectLoopback(4001)) _exit(1);
        }
        const std::string n = std::to_string(made);
        _exit(::write(count[1], n.data(), n.size()) == ssize_t(n.size()) ? 0 : 1);
    }
    ::close(progress[1]);
    ::close(stop[0]);
    ::close(count[1]);
    const auto t0 = Clock::now();
    char p = 0;
    // At least three lines, however slow a loaded machine makes them.
    while ((Clock::now() - t0 < kFlood || lines.size() < 3) && ::read(progress[0], &p, 1) == 1)
        lines.push_back(rootLine());
    ::close(stop[1]);
    std::string made;
    char part[32];
    for (ssize_t n; (n = ::read(count[0], part, sizeof part)) > 0;) made.append(part, size_t(n));
    int status = 0;
    ::waitpid(flooder, &status, 0);
    const auto flood = std::chrono::duration_cast<Ms>(Clock::now() - t0);
    ::close(progress[0]);
    ::close(count[0]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const long connections = std::stol(made);
    std::string shown = std::to_string(alone.count()) + " ms a line alone; root lines, ms to " +
                        "connect / ms in all / retransmissions:";
    for (const Line& l : lines)
        shown += " " + std::to_string(l.connect.count()) + "/" + std::to_string(l.whole.count()) +
                 "/" + std::to_string(l.retransmissions);
    EXPECT_GE(lines.size(), 3u) << connections << " refused; " << shown;
    for (const Line& l : lines) {
        EXPECT_EQ(l.retransmissions, 0u) << connections << " refused; " << shown;
        EXPECT_LT(l.connect.count(), 500) << connections << " refused; " << shown;
        EXPECT_LT(l.whole.count(), (2 * alone + 1000ms).count())
            << connections << " refused; " << shown;
        if (HasFailure()) break;
    }
    // Those held back after the last line are reported with the first
    // refusal a second later: a connection more each look until then. On a
    // loaded machine flood connections may still wait in the backlog when
    // that line is written; they are reported by a later one, and every
    // refused connection is counted in the end.
    const RefusalLines during = refusalLines(log(), logFrom);
    long probes = 0;
    EXPECT_TRUE(waitUntil([&] {
        probes++;
        connectLoopback(4001);
        const RefusalLines now = refusalLines(log(), logFrom);
        return now.lines > during.lines && now.refusals >= connections;
    })) << connections
        << " refused, " << refusalLines(log(), logFrom).refusals << " reported";
    const RefusalLines all = refusalLines(log(), logFrom);
    const long seconds = (flood.count() + 999) / 1000;
    EXPECT_LE(during.lines, seconds + 1) << connections << " refused in " << flood.count() << " ms";
    EXPECT_GE(all.refusals, connections);
    EXPECT_LE(all.refusals, connections + probes);
}

// A read-only account whose standard input is a character device at a path
// named console (here /dev/null's device under that name) gets no console
// right: its deletion of another account is refused.
TEST_F(PeerAccessTest, APathNamedConsoleIsNoConsole) {
    addViewerAndOperator();
    const uid_t viewer = uidOf("viewer");
    ASSERT_NE(viewer, 0u);
    const std::string fake = path("/tmp/console");
    ASSERT_EQ(::mknod(fake.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
    ASSERT_EQ(::chmod(fake.c_str(), 0666), 0);
    const std::string before = stored();
    std::string reply = runAs(viewer, true, [&] {
        int in = ::open(fake.c_str(), O_RDONLY);
        if (in < 0) return std::string("(cannot open: ") + std::strerror(errno) + ")";
        if (::dup2(in, STDIN_FILENO) < 0) return std::string("(no dup2)");
        ::close(in);
        return exchange(4001, craftLine(kDel + "oper2"));
    });
    if (reply.rfind("(cannot open", 0) == 0) GTEST_SKIP() << reply << ": no device files here";
    EXPECT_EQ(reply, "/usr/sbin/deluser failed");
    EXPECT_EQ(stored(), before);
    EXPECT_NE(testsupport::passwdField(readFile(path("/etc/passwd")), "oper2"), "");
}

// The password file and its backup hold the hashes: uid 65534 outside the
// group root reads neither (though it reaches both), at the start and after
// an account change rewrote them; the accounts' logins still work.
TEST_F(PeerAccessTest, NoOtherUidReadsAPasswordHash) {
    auto nobodyReads = [&](const char* boardPath) {
        const std::string file = path(boardPath);
        return runAs(kNobody, false, [&] {
            struct stat st;
            if (::stat(file.c_str(), &st) != 0) return std::string("unreachable");
            plat::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
            return std::string(fd ? "read" : errno == EACCES ? "refused" : std::strerror(errno));
        });
    };
    auto expectUnread = [&] {
        for (const char* f : {"/etc/passwd", "/mnt/user1/passwd"}) {
            SCOPED_TRACE(f);
            EXPECT_NE(testsupport::passwdField(readFile(path(f)), "admin"), "");
            EXPECT_EQ(nobodyReads(f), "refused");
        }
    };
    expectUnread();
    addViewerAndOperator();
    expectUnread();
    EXPECT_EQ(readFile(path("/mnt/user1/passwd")), readFile(path("/etc/passwd")));
    for (const char* user : {"admin", "viewer"}) {
        Session& s = craft(user);
        EXPECT_NE(s.command("whoami").find(std::string(user) + "\r\n"), std::string::npos)
            << s.output;
    }
    EXPECT_EQ(readbackAs(adminLogin()), 200);
    EXPECT_EQ(readbackAs("viewer:View-pw.12"), 200);
}

}  // namespace
}  // namespace peeraccess
