// The web relay of a chassis in its own network namespace: a loopback port
// of the launcher's network (the host's) whose connections are carried to
// the HTTP server's Unix socket in the root, so that the printed web
// address opens from the host's browser. One thread accepts; one thread
// per connection copies both ways until both sides are done.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "launch.h"
#include "platform/fd.h"

namespace launch {

namespace {

// Copies until both directions are closed; a failed write ends it all.
void carry(plat::Fd client, std::string unixPath) {
    plat::Fd server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, unixPath.c_str(), unixPath.size() + 1);
    if (!server || ::connect(server.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        return;
    pollfd p[2] = {{client.get(), POLLIN, 0}, {server.get(), POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < 2; i++) {
            if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[16384];
            ssize_t n = ::read(p[i].fd, buf, sizeof buf);
            int to = p[1 - i].fd >= 0 ? p[1 - i].fd : (i == 0 ? server.get() : client.get());
            if (n <= 0) {
                ::shutdown(to, SHUT_WR);  // the other side sees the end
                p[i].fd = -1;
                open--;
                continue;
            }
            for (ssize_t done = 0; done < n;) {
                ssize_t w = ::send(to, buf + done, size_t(n - done), MSG_NOSIGNAL);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) return;
                done += w;
            }
        }
    }
}

}  // namespace

plat::Fd webRelayListen(int& port) {
    plat::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd.get(), 64) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return plat::Fd();
    port = ntohs(a.sin_port);
    return fd;
}

void webRelayStart(plat::Fd listener, const std::string& unixPath) {
    if (unixPath.size() >= sizeof(sockaddr_un{}.sun_path)) {
        std::fprintf(stderr, "chassis: %s is too long a socket path: no web relay\n",
                     unixPath.c_str());
        return;
    }
    std::thread([fd = std::move(listener), unixPath]() mutable {
        for (;;) {
            plat::Fd c(::accept4(fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!c) {
                if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE) continue;
                return;
            }
            std::thread(carry, std::move(c), unixPath).detach();
        }
    }).detach();
}

}  // namespace launch
