// One post on one connection to the request server, and its reply.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "cgi.h"
#include "platform/fd.h"
#include "platform/tcp_peer.h"

namespace cgi {

Forward forwardPost(const std::string& text, unsigned short port, std::chrono::milliseconds wait,
                    std::string& reply) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + wait;
    reply.clear();
    plat::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return Forward::NoAnswer;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return Forward::NoAnswer;
    // The port is above 1023: any local uid may have bound it before the
    // web server did. The post (the operator's settings) goes only to a
    // listener of the chassis' own account, and only its reply becomes a
    // page of the chassis' origin.
    if (!loopbackServerOwned(fd.get())) return Forward::Foreign;
    // The request server reads the post in one read: one write of it all.
    if (::send(fd.get(), text.data(), text.size(), MSG_NOSIGNAL) != ssize_t(text.size()))
        return Forward::NoAnswer;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return Forward::NoAnswer;
        pollfd p{fd.get(), POLLIN, 0};
        int r = ::poll(&p, 1, int(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return Forward::NoAnswer;
        char buf[512];
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // A reset before any byte is a close without a reply as well.
        if (n <= 0) return reply.empty() ? Forward::NoReply : Forward::Reply;
        reply.append(buf, std::min(size_t(n), kReplyMax - reply.size()));
        if (reply.size() == kReplyMax) return Forward::Reply;
    }
}

}  // namespace cgi
