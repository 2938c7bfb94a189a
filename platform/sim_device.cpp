/*
 * Talks to a simulated device over a Unix sequenced-packet socket found at the device's path below
 * the root. Opening connects and sends an open request, which the peer may refuse; later requests
 * carry argument words out and bring them back. Both use one exchange step that turns transport
 * failures and the reply's error number into -1 with errno set.
 */
#include "platform/sim_device.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/fd.h"
#include "platform/root.h"

namespace plat::sim_device {

namespace {

// A board that does not answer within this time counts as a failed device,
// so a caller never hangs on it.
constexpr int kReplyWaitSec = 2;

int exchange(int fd, const Request& rq, Reply& rp) {
    ssize_t n;
    do n = ::send(fd, &rq, sizeof rq, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n != (ssize_t)sizeof rq) {
        if (n >= 0) errno = EIO;
        return -1;
    }
    do n = ::recv(fd, &rp, sizeof rp, 0);
    while (n < 0 && errno == EINTR);
    if (n != (ssize_t)sizeof rp) {
        // An expired SO_RCVTIMEO shows up as EAGAIN, and it becomes EIO just like a reply of the
        // wrong length.
        if (n >= 0 || errno == EAGAIN) errno = EIO;
        return -1;
    }
    if (rp.error != 0) {
        errno = rp.error;
        return -1;
    }
    return 0;
}

}  // namespace

int open(const char* boardPath) {
    const std::string path = rootPath(boardPath);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    if (path.size() >= sizeof sa.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    Fd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd) return -1;
    timeval tv{kReplyWaitSec, 0};
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return -1;
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        // No board serves the device: it is missing.
        if (errno == ECONNREFUSED) errno = ENOENT;
        return -1;
    }
    Request rq{kOpenRequest, {}};
    Reply rp;
    if (exchange(fd.get(), rq, rp) != 0) return -1;
    // Ownership passes to the caller here; on the earlier returns Fd closes the socket.
    return fd.release();
}

int request(int fd, uint32_t request, int32_t (&arg)[kArgWords]) {
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    Request rq{request, {}};
    std::memcpy(rq.arg, arg, sizeof rq.arg);
    Reply rp;
    if (exchange(fd, rq, rp) != 0) return -1;
    // Reached after a successful exchange, so a failed request leaves the caller's words
    // unchanged.
    std::memcpy(arg, rp.arg, sizeof arg);
    return 0;
}

}  // namespace plat::sim_device
