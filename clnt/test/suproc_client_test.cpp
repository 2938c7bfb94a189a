// The craft interface's client of port 4001 sends its line only to a
// listener of the chassis' own account: in a network namespace of the
// test's own (needs root), a listener of this uid gets the line and its
// reply is taken, one of uid 65534 gets nothing and the operator reads why.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "clnt/clntcore.h"
#include "msg/suproc.h"

namespace {

// The loopback interface of the namespace, up.
bool loopbackUp() {
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq r{};
    std::strncpy(r.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &r) == 0 &&
              (r.ifr_flags |= IFF_UP, ::ioctl(s, SIOCSIFFLAGS, &r) == 0);
    if (s >= 0) ::close(s);
    return up;
}

// In a child of a network namespace of its own: a listener on port 4001
// as uid, answering "/bin/cp succeeded"; then the client's line. Gives
// back "<send_SuProc's result>|<its message>|<what the listener read>".
std::string lineTo(uid_t uid) {
    int out[2];
    if (::pipe(out) != 0) return "(no pipe)";
    pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        std::string r = "(no namespace)";
        int heard[2];
        if (::unshare(CLONE_NEWNET) == 0 && loopbackUp() && ::pipe(heard) == 0) {
            int ready[2];
            (void)!::pipe(ready);
            pid_t server = ::fork();
            if (server == 0) {
                // The socket is made by the account: the kernel tells the
                // uid that made a socket, whoever holds it later.
                const bool as = uid == ::geteuid() || ::setuid(uid) == 0;
                int l = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(kSuprocPort);
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                char ok = as && l >= 0 &&
                                  ::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                                  ::listen(l, 4) == 0
                              ? 'y'
                              : 'n';
                (void)!::write(ready[1], &ok, 1);
                int c = ::accept(l, nullptr, nullptr);
                char buf[512];
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n > 0) (void)!::write(heard[1], buf, size_t(n));
                const char reply[] = "/bin/cp succeeded";
                (void)!::send(c, reply, sizeof reply - 1, MSG_NOSIGNAL);
                ::close(c);
                _exit(0);
            }
            ::close(heard[1]);
            char ok = 'n';
            (void)!::read(ready[0], &ok, 1);
            if (ok != 'y') _exit(1);
            char command[500] = "/bin/cp cp -f /etc/passwd /mnt/user1/passwd";
            char message[200] = "";
            const int result = send_SuProc(command, message, sizeof command, sizeof message);
            ::kill(server, SIGKILL);
            ::waitpid(server, nullptr, 0);
            std::string got;
            char buf[512];
            for (ssize_t n; (n = ::read(heard[0], buf, sizeof buf)) > 0;)
                got.append(buf, size_t(n));
            r = std::to_string(result) + "|" + message + "|" + got.c_str();
        }
        (void)!::write(out[1], r.data(), r.size());
        _exit(0);
    }
    ::close(out[1]);
    std::string r;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) r.append(buf, size_t(n));
    ::close(out[0]);
    ::waitpid(child, nullptr, 0);
    return r;
}

TEST(SuprocClient, SendsItsLineOnlyToAListenerOfTheChassisOwnAccount) {
    if (::geteuid() != 0) GTEST_SKIP() << "a network namespace and another uid need root";
    EXPECT_EQ(lineTo(::geteuid()), "0||/bin/cp cp -f /etc/passwd /mnt/user1/passwd");
    EXPECT_EQ(lineTo(65534), "-1|Unable to su, the server's port is held by another program|");
}

}  // namespace
