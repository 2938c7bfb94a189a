#include "peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/log.h"
#include "platform/root.h"
#include "testsupport/temp_root.h"

namespace lctest {

std::vector<uint8_t> answerFrame(const Seen& req, uint16_t command, const std::string& payload) {
    _MsgBuf f{};
    msgComposeFrame(f, MsgAddress{req.address}, req.sequence, kMsgTypeResponse, req.opcode, command,
                    payload.data(), payload.size());
    return std::vector<uint8_t>(f.bytes(), f.bytes() + f.wireSize());
}

ScriptedPeer::ScriptedPeer(Script script) : script_(std::move(script)) {
    root();  // never the host's /tmp
    std::string path = plat::rootPath(kModServerPath);
    ::unlink(path.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path.c_str());
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::pipe(stop_) != 0)
        throw std::runtime_error("peer socket");
    thread_ = std::thread([this] { run(); });
}

ScriptedPeer::~ScriptedPeer() {
    char c = 0;
    if (::write(stop_[1], &c, 1) != 1) std::abort();
    thread_.join();
    ::close(fd_);
    ::close(stop_[0]);
    ::close(stop_[1]);
    ::unlink(plat::rootPath(kModServerPath).c_str());
}

void ScriptedPeer::run() {
    for (;;) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) continue;
        if (p[1].revents) return;
        uint8_t buf[512];
        sockaddr_un from{};
        socklen_t fromLen = sizeof from;
        ssize_t n =
            ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 14) continue;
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
            std::lock_guard<std::mutex> lock(m_);
            seen_.push_back(s);
        }
        if (auto out = script_(s))
            ::sendto(fd_, out->data(), out->size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
    }
}

std::vector<Seen> ScriptedPeer::seen() {
    std::lock_guard<std::mutex> lock(m_);
    return seen_;
}

size_t ScriptedPeer::count() {
    return seen().size();
}

bool ScriptedPeer::waitFor(size_t n, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (count() >= n) return true;
        std::this_thread::yield();
    }
    return count() >= n;
}

const std::string& root() {
    static const testsupport::TempRoot r("lc-morv-test", {"/tmp", "/var/log"});
    static const bool logging = [] {
        if (!r.ok()) std::abort();
        plat::logOpen("lc_morv_test");
        return true;
    }();
    (void)logging;
    return r.dir();
}

size_t logSize() {
    return logSince(0).size();
}

std::string logSince(size_t offset) {
    std::ifstream in(root() + "/var/log/zelv.log");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string all = ss.str();
    return offset < all.size() ? all.substr(offset) : "";
}

void setUpChassis(int slots, int powerSupplies, int chassisBit) {
    root();
    static bool linkReady = false;
    if (!linkReady) {
        if (sem_init(&sem_ipc, 0, 1) != 0) std::abort();
        socket_fd = open_socket(kModClientPath);
        if (socket_fd < 0) std::abort();
        linkReady = true;
    }
    lcConfigure(slots, powerSupplies, chassisBit);
    lcStartFill();
}

void plugCard(int slot, uint32_t type) {
    setBe32(bdInfo[slot].CardType, type);
    setBe32(bdInfo[slot].answered, 1);
}

}  // namespace lctest
