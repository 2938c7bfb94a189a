// The scripted module peer of the tests.
#include "testsupport/module_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "modmsg/frame.h"

namespace testsupport {

// The frame is composed in a zeroed buffer and only its first n bytes, the length msgComposeFrame
// returns, are copied out.
std::vector<uint8_t> answerFrame(const Seen& req, uint16_t command, const std::string& payload) {
    _MsgBuf f{};
    const size_t n = msgComposeFrame(f, MsgAddress{req.address}, req.sequence, kMsgTypeResponse,
                                     req.opcode, command, payload.data(), payload.size());
    return std::vector<uint8_t>(f.bytes(), f.bytes() + n);
}

ModulePeer::ModulePeer(std::string hostPath, Script script)
    : path_(std::move(hostPath)), script_(std::move(script)) {
    ::unlink(path_.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // The path must fit with its closing null: where sun_path has 108 bytes, 107 characters are
    // the longest. A longer one leaves ok_ false and no thread running, and the destructor still
    // closes the socket.
    if (path_.size() >= sizeof sa.sun_path) return;
    std::memcpy(sa.sun_path, path_.c_str(), path_.size() + 1);
    // The thread starts only when the socket, the bind and the pipe have all succeeded, so run()
    // has valid descriptors to poll.
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
          ::pipe2(stop_, O_CLOEXEC) == 0;
    if (ok_) thread_ = std::thread([this] { run(); });
}

ModulePeer::~ModulePeer() {
    if (thread_.joinable()) {
        const char c = 0;
        // The byte wakes the poll in run(), which waits without a timeout. The join comes before
        // the closes below, so the thread is done with the descriptors by then.
        if (::write(stop_[1], &c, 1) == 1) thread_.join();
    }
    for (int fd : {fd_, stop_[0], stop_[1]})
        if (fd >= 0) ::close(fd);
    ::unlink(path_.c_str());
}

void ModulePeer::run() {
    for (;;) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The stop pipe is looked at before the socket, so requests still queued at the end are
        // neither recorded nor answered.
        if (p[1].revents) return;
        uint8_t buf[512];
        sockaddr_un from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n =
            ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        // A datagram shorter than a header has no fields to record, so it is skipped and gets no
        // answer.
        if (n < ssize_t(kMsgHeaderSize)) continue;
        _MsgBuf f{};
        std::memcpy(&f, buf, size_t(n) < sizeof f ? size_t(n) : sizeof f);
        Seen s{f.address().raw,
               f.opcode(),
               f.command(),
               f.sequence(),
               f.length(),
               std::string(reinterpret_cast<const char*>(f.payload), f.payloadLength()),
               msgFrameValid(f) && size_t(n) == f.wireSize()};
        {
            // The request is recorded before its answer goes out, so a test that has the answer
            // also finds the request in seen(). The lock ends before the script runs, so a script
            // may itself call seen() or count().
            std::lock_guard<std::mutex> lock(m_);
            seen_.push_back(s);
        }
        arrived_.notify_all();
        if (auto out = script_(s))
            ::sendto(fd_, out->data(), out->size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
    }
}

std::vector<Seen> ModulePeer::seen() {
    std::lock_guard<std::mutex> lock(m_);
    return seen_;
}

size_t ModulePeer::count() {
    std::lock_guard<std::mutex> lock(m_);
    return seen_.size();
}

size_t ModulePeer::countOf(uint16_t opcode) {
    std::lock_guard<std::mutex> lock(m_);
    size_t n = 0;
    for (const Seen& s : seen_) n += s.opcode == opcode;
    return n;
}

bool ModulePeer::waitFor(size_t n, std::chrono::milliseconds timeout) {
    return waitUntil([n](const std::vector<Seen>& s) { return s.size() >= n; }, timeout);
}

bool ModulePeer::waitUntil(const std::function<bool(const std::vector<Seen>&)>& done,
                           std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_);
    // The condition is tested once before any waiting, so requests that came earlier count too. It
    // runs with m_ held and must not call seen() or count(), which would lock m_ again.
    return arrived_.wait_for(lock, timeout, [&] { return done(seen_); });
}

}  // namespace testsupport
