/*
 * Carries the transfers of a simulated I2C bus over a Unix packet socket, one record out and one
 * back. open() connects and hands out an opaque connection, transfer() uses it for a request and
 * its reply, and close() frees it. Failures come back as a null pointer or -1, with the reason in
 * errno.
 */
#include "platform/i2c_module_bus.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/fd.h"
#include "platform/root.h"

namespace plat::module_bus {

namespace {

// One connection per open bus; a transfer is one request and its reply,
// never interleaved with another thread's, as the kernel's are atomic.
struct Conn {
    Fd fd;
    std::mutex lock;
};

}  // namespace

void* open() {
    const std::string path = rootPath(kSockPath);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // Equality is refused too, since the copy below also needs room for the terminating zero.
    if (path.size() >= sizeof sa.sun_path) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    Fd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd) return nullptr;
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        // No simulated board serves the bus: the device is missing.
        if (errno == ECONNREFUSED) errno = ENOENT;
        return nullptr;
    }
    Conn* c = new Conn;
    c->fd = std::move(fd);
    return c;
}

void close(void* state) {
    delete static_cast<Conn*>(state);
}

ssize_t transfer(void* state, int addr, bool read, uint8_t* buf, size_t len) {
    Conn& c = *static_cast<Conn*>(state);
    const Fd& fd = c.fd;
    if (len > kMaxTransfer) {
        errno = EINVAL;
        return -1;
    }
    Request rq;
    rq.read = read;
    rq.addr = (uint8_t)addr;
    rq.len = (uint16_t)len;
    // A read sends the header alone, its length field saying how much is wanted; a 3-byte write
    // sends the header plus 3.
    size_t out = kRequestHeader;
    if (!read) {
        std::memcpy(rq.data, buf, len);
        out += len;
    }
    // Held until return, so the next record received answers this request.
    std::lock_guard<std::mutex> hold(c.lock);
    ssize_t n;
    do n = ::send(fd.get(), &rq, out, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n != (ssize_t)out) {
        if (n >= 0) errno = EIO;
        return -1;
    }
    Reply rp;
    do n = ::recv(fd.get(), &rp, sizeof rp, 0);
    while (n < 0 && errno == EINTR);
    if (n < (ssize_t)kReplyHeader) {
        if (n >= 0) errno = EIO;  // the board went away
        return -1;
    }
    if (rp.result < 0) {
        errno = rp.error;
        return -1;
    }
    if (read) {
        // The smallest of the board's count, the caller's room and the data received: result 4,
        // len 8 and 2 data bytes copy 2.
        size_t got = std::min<size_t>((size_t)rp.result, std::min(len, (size_t)n - kReplyHeader));
        std::memcpy(buf, rp.data, got);
        return (ssize_t)got;
    }
    return rp.result;
}

}  // namespace plat::module_bus
