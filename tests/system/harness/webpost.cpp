/*
 * Sends form posts straight to the request port, or whole HTTP requests to the outside server,
 * over one new loopback connection per call. Both ways share readReply, which takes the peer's
 * close as the end of the reply, so a server that keeps the connection open ends in a time-out.
 * Failures come back as nullopt or status 0 and do not fail the test themselves. The chassis
 * methods build the request heads, and read page files directly from the root's web folder.
 */
#include "webpost.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "request_port.h"

namespace systest {

// Packs three bytes into 24 bits and cuts them into four 6-bit indexes, with '=' for each missing
// byte: "a" (0x61) gives indexes 24 and 16, so "YQ==".
std::string base64(const std::string& in) {
    static const char t[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        unsigned v = unsigned(uint8_t(in[i])) << 16;
        if (i + 1 < in.size()) v |= unsigned(uint8_t(in[i + 1])) << 8;
        if (i + 2 < in.size()) v |= uint8_t(in[i + 2]);
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
        out += i + 1 < in.size() ? t[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? t[v & 63] : '=';
    }
    return out;
}

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// Reads until the peer closes; a reply is only what came before the close.
std::optional<std::string> readReply(int fd, Clock::time_point end) {
    std::string got;
    for (;;) {
        // Recomputed on each round, so a peer that sends slowly cannot stretch the wait past end.
        // On a time-out the bytes already read are dropped.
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
    // The time-out starts only after the connect and the send. MSG_NOSIGNAL turns a closed peer
    // into a failed send instead of a SIGPIPE, and a partial send counts as failure.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size()))
        reply = readReply(fd, Clock::now() + timeout);
    ::close(fd);
    return reply;
}

namespace {

// One request to the outside HTTP server at the address it printed: its
// status and body.
WebAnswer webRequest(const std::string& urlFile, const std::string& head, const std::string& body,
                     Ms timeout) {
    WebAnswer a;
    const std::string url = readFile(urlFile);
    const std::string prefix = "http://127.0.0.1:";
    if (url.rfind(prefix, 0) != 0) return a;
    // atoi stops at the first character that is no digit, so a slash or newline after the port
    // does no harm.
    const int port = std::atoi(url.c_str() + prefix.size());
    // head must end with its own line break, since the Host line and the blank line follow it
    // directly.
    const std::string req = head + "Host: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n" + body;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return a;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::optional<std::string> got;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
        ::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == ssize_t(req.size()))
        got = readReply(fd, Clock::now() + timeout);
    ::close(fd);
    // "HTTP/1.x " takes nine characters and the status three more, hence at least 12: "HTTP/1.0
    // 200 OK" yields 200 from offset 9.
    if (!got || got->rfind("HTTP/1.", 0) != 0 || got->size() < 12) return a;
    a.status = std::atoi(got->c_str() + 9);
    size_t end = got->find("\r\n\r\n");
    // Without a blank line after the headers the status is kept and the body stays empty.
    if (end != std::string::npos) a.body = got->substr(end + 4);
    return a;
}

}  // namespace

WebAnswer WebChassisTest::webPost(const std::string& login, const std::string& body,
                                  Ms timeout) const {
    return webRequest(path("/var/run/httpd.url"),
                      "POST /cgi-bin/http-server HTTP/1.0\r\nAuthorization: Basic " +
                          base64(login) +
                          "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                          "Content-Length: " +
                          std::to_string(body.size()) + "\r\n",
                      body, timeout);
}

WebAnswer WebChassisTest::webGet(const std::string& login, const std::string& target,
                                 Ms timeout) const {
    return webRequest(
        path("/var/run/httpd.url"),
        "GET " + target + " HTTP/1.0\r\nAuthorization: Basic " + base64(login) + "\r\n", "",
        timeout);
}

std::string WebChassisTest::page(const std::string& name) const {
    return readFile(path("/var/www/html/" + name));
}

bool WebChassisTest::postUntil(const std::string& fields, const std::string& name,
                               const std::string& part, Ms deadline) {
    return waitUntil(
        [&] {
            // The reply is ignored, as only the page file decides. The post is repeated on each
            // try, so fields must bear being sent more than once, and one try may wait for
            // postForm's own 30 s whatever the deadline.
            postForm(fields + "&username=admin");
            return page(name).find(part) != std::string::npos;
        },
        deadline);
}

}  // namespace systest
