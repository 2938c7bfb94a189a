#include "platform/tcp_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport/temp_root.h"

namespace {

// The uid of the live end of a connection in the kernel's socket table:
// established or half-closed with its socket open, never a closed or
// orphaned end.
TEST(TcpPeer, TheLiveEndOfTheConnectionInTheSocketTable) {
    testsupport::TempRoot root("zelvpeer");
    ASSERT_TRUE(root.ok());
    // 127.0.0.1 as stored (0x0100007F on this host), port 40000 (9C40) to
    // the service's 4001 (0FA1).
    const std::string table = root.path("/net-tcp");
    std::ofstream(table)
        << "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
           "timeout inode\n"
           "   0: 0100007F:0FA1 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0 "
           "       0 100 1 0 100 0 0 10 0\n"
           "   1: 0100007F:0FA1 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0 "
           "       0 101 1 0 20 4 30 10 -1\n"
           "   2: 0100007F:9C40 0100007F:0FA1 06 00000000:00000000 03:00000F9A 00000000     0 "
           "       0 0 3 0\n"
           "   3: 0100007F:9C40 0100007F:0FA1 01 00000000:00000000 00:00000000 00000000  1001 "
           "       0 102 1 0 20 4 30 10 -1\n"
           // An end its process closed (FIN_WAIT1, orphaned): uid 0, inode 0.
           "   4: 0100007F:9C42 0100007F:0FA1 04 00000000:00000000 01:00000014 00000000     0 "
           "       0 0 1 0 20 4 30 10 -1\n"
           // An end half-closed by its process with the socket still open.
           "   5: 0100007F:9C43 0100007F:0FA1 05 00000000:00000000 00:00000000 00000000  1001 "
           "       0 103 1 0 20 4 30 10 -1\n";
    const uint32_t lo = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(tcpPeerUid(table.c_str(), lo, 40000, lo, 4001), 1001);
    EXPECT_EQ(tcpPeerUid(table.c_str(), lo, 40001, lo, 4001), -1);
    EXPECT_EQ(tcpPeerUid(table.c_str(), lo, 40002, lo, 4001), -1);
    EXPECT_EQ(tcpPeerUid(table.c_str(), lo, 40003, lo, 4001), 1001);
    EXPECT_EQ(tcpPeerUid("/nonexistent/tcp", lo, 40000, lo, 4001), -1);
    auto entry = tcpPeerEntry(table.c_str(), lo, 40000, lo, 4001);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->inode, 102u);
}

// A real loopback connection: the peer is the connecting socket, with its
// owner and inode, while it is open; once its process closed it, no one.
TEST(TcpPeer, TheLiveConnectingSocketIsThePeer) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t al = sizeof a;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &al), 0);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(conn, 0);
    struct stat st;
    ASSERT_EQ(::fstat(client, &st), 0);
    auto peer = loopbackPeer(conn);
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->uid, long(::geteuid()));
    EXPECT_EQ(peer->inode, st.st_ino);
    EXPECT_EQ(loopbackPeerUid(conn), long(::geteuid()));
    ::close(client);
    EXPECT_FALSE(loopbackPeer(conn));
    EXPECT_EQ(loopbackPeerUid(conn), -1);
    ::close(conn);
    ::close(listener);
}

// The server's end of a connection made to a listener: the listener's uid
// before it accepts the connection as after, and that of another uid's
// listener (as root) its own; none once the server's end is gone.
TEST(TcpPeer, TheServerEndIsTheListenersUidBeforeAndAfterTheAccept) {
    const struct {
        const char* what;
        uid_t uid;
    } cases[] = {{"this uid", ::geteuid()}, {"uid 65534", 65534}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.uid != ::geteuid() && ::geteuid() != 0) continue;  // needs root
        int ready[2], done[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(done), 0);
        pid_t server = ::fork();
        if (server == 0) {
            ::close(ready[0]);
            ::close(done[1]);
            if (c.uid != ::geteuid() && ::setuid(c.uid) != 0) _exit(1);
            const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t al = sizeof a;
            if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
                ::listen(listener, 4) != 0 ||
                ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &al) != 0)
                _exit(1);
            (void)!::write(ready[1], &a, sizeof a);
            char go;
            (void)!::read(done[0], &go, 1);  // the client connected: accept now
            const int conn = ::accept(listener, nullptr, nullptr);
            (void)!::write(ready[1], &go, 1);
            (void)!::read(done[0], &go, 1);
            _exit(conn >= 0 ? 0 : 1);
        }
        ::close(ready[1]);
        ::close(done[0]);
        sockaddr_in a{};
        ASSERT_EQ(::read(ready[0], &a, sizeof a), ssize_t(sizeof a));
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(loopbackServerUid(client), long(c.uid));  // not accepted yet
        char go = 'g';
        ASSERT_EQ(::write(done[1], &go, 1), 1);
        ASSERT_EQ(::read(ready[0], &go, 1), 1);
        EXPECT_EQ(loopbackServerUid(client), long(c.uid));
        // Owned by the chassis: this process's uid (or root), not another.
        EXPECT_EQ(loopbackServerOwned(client), c.uid == ::geteuid() || c.uid == 0);
        ::close(done[1]);
        int status = 0;
        ::waitpid(server, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(loopbackServerUid(client), -1);  // the server's end closed
        EXPECT_FALSE(loopbackServerOwned(client));
        ::close(client);
        ::close(ready[0]);
    }
}

// The fdinfo text of a descriptor of path opened for reading, as the
// kernel writes it.
std::string fdinfoReading(const std::string& path) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_MNT_ID, &sx) != 0) return "";
    return "pos:\t0\nflags:\t0100000\nmnt_id:\t" + std::to_string(sx.stx_mnt_id) + "\nino:\t" +
           std::to_string(sx.stx_ino) + "\n";
}

// A session on the console: the process that holds the socket has the
// console device as its standard input, told by its device number (here
// /dev/zero's stands for it): another device at a path named console is
// none, and where there is no console nothing is. Under a root the console
// is also its file (its file system and inode) and its session: the same
// number in another file system, or the same file in a process of another
// session, is none.
TEST(TcpPeer, ConsoleSessionIsTheHolderOfTheSocketWithTheConsoleAsInput) {
    testsupport::TempRoot root("zelvpeer");
    ASSERT_TRUE(root.ok());
    struct stat zero;
    ASSERT_EQ(::stat("/dev/zero", &zero), 0);
    namespace fs = std::filesystem;
    const std::string proc = root.path("/proc-view");
    std::ofstream(root.path("/console"));  // a plain file of that name
    fs::create_directories(root.path("/dev"));
    fs::create_symlink("/dev/null", root.path("/dev/console"));
    const struct {
        const char* pid;
        const char* socket;
        std::string input;
        int session;
    } procs[] = {
        {"42", "socket:[777]", "/dev/zero", 900},
        {"43", "socket:[778]", "/dev/null", 900},
        {"44", "socket:[779]", root.path("/console"), 900},
        {"45", "socket:[781]", root.path("/dev/console"), 900},
        {"46", "socket:[782]", "/dev/zero", 901},
    };
    for (const auto& p : procs) {
        fs::create_directories(proc + "/" + p.pid + "/fd");
        fs::create_directories(proc + "/" + p.pid + "/fdinfo");
        fs::create_symlink(p.socket, proc + "/" + p.pid + "/fd/3");
        fs::create_symlink(p.input, proc + "/" + p.pid + "/fd/0");
        std::ofstream(proc + "/" + p.pid + "/fdinfo/0") << fdinfoReading(p.input);
        std::ofstream(proc + "/" + p.pid + "/stat")
            << p.pid << " (clnt) S 1 " << p.session << " " << p.session
            << " 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 5000 0 0\n";
    }
    const plat::Console board{zero.st_rdev, std::nullopt, 0, 0};
    EXPECT_TRUE(socketOnConsole(777, proc.c_str(), board));
    EXPECT_TRUE(socketOnConsole(782, proc.c_str(), board));
    EXPECT_FALSE(socketOnConsole(778, proc.c_str(), board));
    EXPECT_FALSE(socketOnConsole(779, proc.c_str(), board));
    EXPECT_FALSE(socketOnConsole(781, proc.c_str(), board));  // /dev/null named console
    EXPECT_FALSE(socketOnConsole(780, proc.c_str(), board));  // held by none
    EXPECT_FALSE(socketOnConsole(0, proc.c_str(), board));
    EXPECT_FALSE(socketOnConsole(777, "/nonexistent", board));
    EXPECT_FALSE(socketOnConsole(777, proc.c_str(), std::nullopt));
    // A simulated board has no console.
    EXPECT_FALSE(socketOnConsole(777, proc.c_str()));

    const plat::Console simulated{zero.st_rdev, zero.st_dev, zero.st_ino, 900};
    EXPECT_TRUE(socketOnConsole(777, proc.c_str(), simulated));
    EXPECT_FALSE(socketOnConsole(782, proc.c_str(), simulated));  // another session
    plat::Console otherInstance = simulated;
    otherInstance.fileSystem = zero.st_dev + 1;
    EXPECT_FALSE(socketOnConsole(777, proc.c_str(), otherInstance));
}

// Whether a child process that holds a socket, with /dev/zero opened with
// these flags as its standard input, is taken as on that device.
bool childOnDevice(int flags, dev_t device) {
    int inodePipe[2], holdPipe[2];
    if (::pipe(inodePipe) != 0 || ::pipe(holdPipe) != 0) return false;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(inodePipe[0]);
        ::close(holdPipe[1]);
        int in = ::open("/dev/zero", flags);
        int sock = ::socket(AF_INET, SOCK_STREAM, 0);
        struct stat st;
        if (in < 0 || ::dup2(in, STDIN_FILENO) < 0 || sock < 0 || ::fstat(sock, &st) != 0) _exit(1);
        const unsigned long inode = st.st_ino;
        if (::write(inodePipe[1], &inode, sizeof inode) != ssize_t(sizeof inode)) _exit(1);
        char c;
        (void)!::read(holdPipe[0], &c, 1);  // holds the socket until the parent is done
        _exit(0);
    }
    ::close(inodePipe[1]);
    ::close(holdPipe[0]);
    unsigned long inode = 0;
    const bool made = ::read(inodePipe[0], &inode, sizeof inode) == ssize_t(sizeof inode);
    const bool on =
        made && socketOnConsole(inode, "/proc", plat::Console{device, std::nullopt, 0, 0});
    ::close(holdPipe[1]);
    ::close(inodePipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(made) << "flags " << flags;
    return on;
}

// Of a real process: a descriptor opened for reading counts; one that only
// names the device (O_PATH needs no right on it) or only writes it does not.
TEST(TcpPeer, ConsoleInputIsADescriptorOpenedForReading) {
    struct stat zero;
    ASSERT_EQ(::stat("/dev/zero", &zero), 0);
    const struct {
        const char* name;
        int flags;
        bool on;
    } cases[] = {
        {"O_RDONLY", O_RDONLY, true},  {"O_RDWR", O_RDWR, true},
        {"O_PATH", O_PATH, false},     {"O_PATH|O_RDWR", O_PATH | O_RDWR, false},
        {"O_WRONLY", O_WRONLY, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(childOnDevice(c.flags, zero.st_rdev), c.on);
    }
}

}  // namespace
