// Datagram endpoint /tmp/ZelvSrvr (channel 7): requests of the line-card
// daemon come in here and each reply goes to the sender of the last one.
// The endpoint's thread blocks until a datagram waits, then runs the
// receive step, whose own wait is at most 200 us.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "modmsg/channels.h"
#include "modmsg/frame.h"
#include "modmsg/frame_io.h"
#include "platform/fd.h"
#include "platform/log.h"
#include "platform/root.h"
#include "platform/unix_socket.h"
#include "seams.h"

namespace {

plat::Fd& socket_fd = *new plat::Fd;  // never destroyed: the endpoint thread outlives exit()

// The sender of the last datagram received.
std::mutex gClientLock;
struct sockaddr_un client_address;
socklen_t address_length = 0;
ssize_t bytes_sent = 0;

constexpr long kRecvWaitNs = 200 * 1000;

}  // namespace

int open_socket(const char* path) {
    plat::Fd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        plat::logMsg(LOG_ERR, "open_socket, errno %d", errno);
        return -1;
    }
    std::string osPath = plat::rootPath(path);
    struct sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (osPath.size() >= sizeof addr.sun_path) {
        plat::logMsg(LOG_ERR, "open_socket: bind, errno %d", ENAMETOOLONG);
        return -1;
    }
    std::memcpy(addr.sun_path, osPath.c_str(), osPath.size() + 1);
    // A stale endpoint of an earlier run is replaced (unlink does not follow links).
    if (unlink(osPath.c_str()) != 0 && errno != ENOENT)
        plat::logMsg(LOG_WARNING, "open_socket: unlink, errno %d", errno);
    if (plat::bindOwnerOnly(fd.get(), addr) != 0) {
        plat::logMsg(LOG_ERR, "open_socket: bind, errno %d", errno);
        return -1;
    }
    return fd.release();
}

void AS99_Init() {
    int fd = open_socket(kEndpointPath);
    if (fd < 0) plat::fatalx("shutting down uC process");
    socket_fd.reset(fd);
    plat::logMsg(LOG_INFO, "Open %s", kEndpointPath);
}

int AS99_RecvBlock(uint8_t* buffer, uint16_t length, int* received) {
    *received = 0;
    if (!socket_fd) {
        plat::logMsg(LOG_ERR, "No socket, shutting down uC process");
        return kMsgFault;
    }
    struct pollfd p = {socket_fd.get(), POLLIN, 0};
    const struct timespec wait = {0, kRecvWaitNs};
    int rc;
    while ((rc = ppoll(&p, 1, &wait, nullptr)) < 0 && errno == EINTR) {
    }
    if (rc < 0) {
        plat::logMsg(LOG_ERR, "select: errno %d", errno);
        return kMsgFault;
    }
    if (rc == 0) return kMsgNoData;
    if (!(p.revents & POLLIN)) {
        plat::logMsg(LOG_ERR, "Unknown select channel");
        return kMsgFault;
    }
    // Never more than the caller's room, and at most 200 bytes; the rest of
    // a longer datagram is dropped.
    size_t want = length < kAs99MaxDatagram ? length : kAs99MaxDatagram;
    std::lock_guard<std::mutex> g(gClientLock);
    ssize_t n;
    do {
        address_length = sizeof client_address;
        n = recvfrom(socket_fd.get(), buffer, want, 0,
                     reinterpret_cast<struct sockaddr*>(&client_address), &address_length);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        plat::logMsg(LOG_ERR, "read, errno %d", errno);
        return kMsgOk;
    }
    *received = int(n);
    return kMsgOk;
}

int AS99_WaitForDatagram() {
    if (!socket_fd) return kMsgFault;
    struct pollfd p = {socket_fd.get(), POLLIN, 0};
    int rc;
    while ((rc = ppoll(&p, 1, nullptr, nullptr)) < 0 && errno == EINTR) {
    }
    if (rc < 0) {
        plat::logMsg(LOG_ERR, "select: errno %d", errno);
        return kMsgFault;
    }
    // An error without data would wake the thread again at once: a fault.
    return (p.revents & POLLIN) ? kMsgOk : kMsgFault;
}

int AS99_ServeStep() {
    if (AS99_WaitForDatagram() != kMsgOk) return kMsgFault;
    msg_RxProc(kMsgChanEndpoint);
    return kMsgOk;
}

void AS99_Serve() {
    while (AS99_ServeStep() == kMsgOk) {
    }
    plat::fatalx("%s: the endpoint is gone", "IPC_AliveThread");
}

int AS99_SendBlock(const uint8_t* buffer, uint16_t length, int* sent) {
    if (sent) *sent = 0;
    if (!socket_fd) return kMsgFault;
    std::lock_guard<std::mutex> g(gClientLock);
    // A client that does not read its socket must not stall the endpoint.
    bytes_sent = sendto(socket_fd.get(), buffer, length, MSG_DONTWAIT,
                        reinterpret_cast<struct sockaddr*>(&client_address), address_length);
    if (sent) *sent = int(bytes_sent);
    return bytes_sent < 0 ? kMsgFault : kMsgOk;
}

int AS99_ClearRxBuf() {
    uint8_t scrap[1];
    int n;
    // Stops on any result but success: no data, or no socket at all.
    while (AS99_RecvBlock(scrap, sizeof scrap, &n) == kMsgOk) {
    }
    return kMsgOk;
}

int AS99_ClearTxBuf() {
    return kMsgOk;
}

void as99Close() {
    std::lock_guard<std::mutex> g(gClientLock);
    socket_fd.reset();
    address_length = 0;
}
