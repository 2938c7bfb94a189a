#include "webpost.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "request_port.h"

namespace systest {

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// Reads until the peer closes; a reply is only what came before the close.
std::optional<std::string> readReply(int fd, Clock::time_point end) {
    std::string got;
    for (;;) {
        const auto left = std::chrono::duration_cast<Ms>(end - Clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return std::nullopt;
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) return got.empty() ? std::nullopt : std::optional<std::string>(got);
        if (n < 0) return std::nullopt;
        got.append(buf, size_t(n));
    }
}

}  // namespace

std::optional<std::string> postForm(const std::string& text, Ms timeout) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kHttpRequestPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::optional<std::string> reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size()))
        reply = readReply(fd, Clock::now() + timeout);
    ::close(fd);
    return reply;
}

std::string WebChassisTest::page(const std::string& name) const {
    return readFile(path("/var/www/html/" + name));
}

bool WebChassisTest::postUntil(const std::string& fields, const std::string& name,
                               const std::string& part, Ms deadline) {
    return waitUntil(
        [&] {
            postForm(fields + "&username=admin");
            return page(name).find(part) != std::string::npos;
        },
        deadline);
}

}  // namespace systest
