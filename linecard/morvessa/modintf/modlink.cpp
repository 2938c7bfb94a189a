// Module link client of the multi-slot daemon: one frame out as a
// datagram from /tmp/ZelvClnt to the module endpoint /tmp/ZelvSrvr, one
// answer frame back within 0.5 s (the exchange itself is the shared one,
// lccore/exchange.cpp). Only datagrams from the endpoint count as answers.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "lc.h"
#include "msg/systype.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/root.h"
#include "platform/unix_socket.h"

int socket_fd = -1;

namespace {

// Used only while sem_ipc is held.
sockaddr_un server_address{};

bool fillAddress(sockaddr_un& sa, const char* boardPath) {
    std::string p = plat::rootPath(boardPath);
    std::memset(&sa, 0, sizeof sa);
    sa.sun_family = AF_UNIX;
    if (p.size() >= sizeof sa.sun_path) return false;
    std::memcpy(sa.sun_path, p.c_str(), p.size() + 1);
    return true;
}

// Answers come from the module endpoint only; a datagram of any other
// sender is not an answer.
bool fromPeer(const sockaddr_un& from, socklen_t len) {
    sockaddr_un peer;
    if (!fillAddress(peer, kModServerPath)) return false;
    size_t n = len > offsetof(sockaddr_un, sun_path) ? len - offsetof(sockaddr_un, sun_path) : 0;
    return n > 0 && strnlen(from.sun_path, n) == std::strlen(peer.sun_path) &&
           std::strncmp(from.sun_path, peer.sun_path, n) == 0;
}

void datagramDrain() {
    uint8_t stale[kMsgFrameMax];
    while (QueryIntf_ClearRxBuf(stale, sizeof stale) > 0) {
    }
}

bool datagramSend(const _MsgBuf& frame, char* diag, size_t size) {
    sockaddr_un peer;
    if (socket_fd < 0) {
        std::snprintf(diag, size, "Failed to open socket %s errno %d", kModClientPath, errno);
        return false;
    }
    if (!fillAddress(peer, kModServerPath)) {
        std::snprintf(diag, size, "Failed to send errno %d", ENAMETOOLONG);
        return false;
    }
    server_address = peer;
    ssize_t sent =
        ::sendto(socket_fd, frame.bytes(), frame.wireSize(), 0,
                 reinterpret_cast<const sockaddr*>(&server_address), sizeof server_address);
    if (sent < 0) {
        std::snprintf(diag, size, "Failed to send errno %d", errno);
        return false;
    }
    if (size_t(sent) != frame.wireSize()) {
        std::snprintf(diag, size, "Failed to send %zd bytes", sent);
        return false;
    }
    return true;
}

// Waits out the answer budget; 1 when the reassembly holds a whole frame.
int datagramAwait(int64_t deadline, char* diag, size_t size) {
    for (;;) {
        int64_t left = deadline - plat::monotonicMs();
        if (left <= 0) return 0;
        pollfd pfd{socket_fd, POLLIN, 0};
        int ready = ::poll(&pfd, 1, int(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            std::snprintf(diag, size, "select failed, errno %d", errno);
            return -1;
        }
        if (ready == 0) return 0;  // the time left has passed
        if (!(pfd.revents & POLLIN)) {
            std::snprintf(diag, size, "unknown select channel, errno %d", errno);
            return -1;
        }
        uint8_t block[kMsgFrameMax] = {};
        sockaddr_un from{};
        socklen_t fromLen = sizeof from;
        ssize_t n = ::recvfrom(socket_fd, block, sizeof block, 0,
                               reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n >= 0 && !fromPeer(from, fromLen)) {
            plat::logMsg(LOG_INFO, "%s: datagram of another sender dropped", "QueryIntf_LowLevel");
            continue;
        }
        if (n >= 0) server_address = from;
        int r = n < 0 ? -1 : lc::msg_RxProc(int(n), block);
        if (r != 0) return r;
    }
}

const LcLink kDatagramLink = {kModAnswerWaitMs, datagramDrain, datagramSend, datagramAwait};

}  // namespace

// Every multi-slot chassis names the slot in the hub id and slot fields:
// on Morvessa too, where the modules are told apart by nothing else.
uint16_t lcModAddress(int chassisBit, int slot) {
    const int s = slot & 15;
    switch (chassisBit) {
        case SYSTEM_COMPAT_MORVESSA:
        case SYSTEM_COMPAT_VORN:
        case SYSTEM_COMPAT_ONDESSA:
            return MsgAddress::make(s, s, kMsgChanEndpoint, kMsgKindSingle).raw;
        default:
            return MsgAddress::make(0, 0, kMsgChanEndpoint, kMsgKindSingle).raw;
    }
}

// One stale datagram, read without waiting: what is queued now is all that
// can be stale. Its length, 0 when nothing is queued, -1 on a fault.
int QueryIntf_ClearRxBuf(void* buffer, size_t size) {
    if (socket_fd < 0) return -1;
    for (;;) {
        ssize_t n = ::recv(socket_fd, buffer, size, MSG_DONTWAIT);
        if (n >= 0) return int(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        plat::logMsg(LOG_ERR, "recv failed, errno %d", errno);
        return -1;
    }
}

const _MsgBuf* QueryIntf_LowLevel(int slot, const _MsgBuf* header, const void* payload,
                                  size_t length, ModReply* reply) {
    if (!header || !reply) return nullptr;
    char diag[100];
    bool busy = false;
    const _MsgBuf* result;
    {
        LcRecordsReleased records;  // never held across an exchange
        result = lcExchange(kDatagramLink, slot, *header, payload, length, reply, diag, sizeof diag,
                            &busy);
    }
    if (result && bdInfo && slot >= 0 && slot <= max_num_slots) {
        setBe32(bdInfo[slot].uptime, plat::uptime());
        setBe32(bdInfo[slot].answered, 1);
    }
    if (busy)
        plat::logMsg(LOG_INFO, "%s:%s", "QueryIntf_LowLevel", diag);
    else if (diag[0])
        plat::logMsg(LOG_INFO, "%s: error string %s", "QueryIntf_LowLevel", diag);
    return result;
}

const _MsgBuf* QueryIntf(uint32_t opcode, int write, const void* payload, size_t length,
                         BoardInfo* rec, ModReply* reply) {
    int slot = lcSlotOf(rec);
    if (slot < 0 || !reply) return nullptr;
    _MsgBuf header{};
    header.setAddress(MsgAddress{lcModAddress(lc_getSystemCompat(), slot)});
    header.setOpcode(uint16_t(opcode));
    header.setCommand(write ? kMsgCmdSet : kMsgCmdGet);
    return QueryIntf_LowLevel(slot, &header, payload, length, reply);
}

int open_socket(const char* path) {
    std::string p = plat::rootPath(path);
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::perror("open_socket: socket");
        return -1;
    }
    // A socket file of an earlier run stands in the way of the bind.
    ::unlink(p.c_str());
    sockaddr_un sa;
    if (!fillAddress(sa, path)) {
        errno = ENAMETOOLONG;
        ::close(fd);
        std::perror("open_socket: bind");
        return -1;
    }
    if (plat::bindOwnerOnly(fd, sa) != 0) {
        ::close(fd);
        std::perror("open_socket: bind");
        return -1;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        ::close(fd);
        std::perror("open_socket: fcntl");
        return -1;
    }
    return fd;
}
