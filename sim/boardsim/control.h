// The control socket of boardsim: one command line per packet in, one
// answer packet out ("OK ..." or "ERR ..."). Used by boardsim, boardctl and
// the system-test fixture.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/fd.h"
#include "platform/root.h"

namespace boardsim {

inline constexpr const char* kControlPath = "/sim/boardsim.ctl";  // inside the root
inline constexpr size_t kControlMax = 64 * 1024;  // longest answer (a full frame log)

// Sends one command to the board of the root and stores its answer; false
// (with the reason in answer) when the board cannot be reached.
inline bool controlRequest(const std::string& root, const std::string& command,
                           std::string& answer) {
    const std::string path = root + kControlPath;
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    if (path.size() >= sizeof sa.sun_path || command.size() > kControlMax) {
        answer = "path or command too long";
        return false;
    }
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    plat::Fd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::send(fd.get(), command.data(), command.size(), MSG_NOSIGNAL) != (ssize_t)command.size()) {
        answer = std::string("cannot reach boardsim at ") + path + ": " + std::strerror(errno);
        return false;
    }
    std::string buf(kControlMax, '\0');
    ssize_t n;
    do n = ::recv(fd.get(), buf.data(), buf.size(), 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        answer = "no answer from boardsim";
        return false;
    }
    answer.assign(buf.data(), size_t(n));
    return true;
}

}  // namespace boardsim
