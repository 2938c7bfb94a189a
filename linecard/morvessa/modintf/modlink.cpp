// Module link client: one request frame out as a datagram from
// /tmp/ZelvClnt to the module endpoint /tmp/ZelvSrvr, one answer frame back
// within 0.5 s. sem_ipc makes exchanges exclusive and is only tried: a
// second exchange fails at once.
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
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/root.h"
#include "platform/unix_socket.h"

sem_t sem_ipc;
int socket_fd = -1;

namespace {

// Used only while sem_ipc is held.
sockaddr_un server_address{};
_MsgBuf inBuf{};
uint8_t myRxState = 0;
uint8_t* pRcvMsg = inBuf.bytes();
uint16_t RxLen = 0;
const uint16_t sequence = 0;  // never advanced: every request carries 1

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

void store(const uint8_t* bytes, int n) {
    std::memcpy(pRcvMsg, bytes, size_t(n));
    pRcvMsg += n;
}

bool lengthOk(uint16_t len) {
    return len >= kMsgLengthMin && len <= kMsgLengthMax;
}

void releaseLink(int slot, uint16_t opcode) {
    if (::sem_post(&sem_ipc) != 0)
        plat::logMsg(LOG_WARNING, "%s:sem_post error, indx %d, opcode %d, %s\n",
                     "QueryIntf_LowLevel", slot, opcode, std::strerror(errno));
}

enum class Wait { Frame, Failed };

// Waits out the answer budget; Frame when inBuf holds a whole frame.
Wait awaitAnswer(int slot, uint16_t opcode, char* diag, size_t diagSize) {
    int64_t deadline = plat::monotonicMs() + kModAnswerWaitMs;
    for (;;) {
        int64_t left = deadline - plat::monotonicMs();
        if (left <= 0) {
            std::snprintf(diag, diagSize, "indx %d, opcode %d, received 0 bytes", slot, opcode);
            return Wait::Failed;
        }
        pollfd pfd{socket_fd, POLLIN, 0};
        int ready = ::poll(&pfd, 1, int(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            std::snprintf(diag, diagSize, "select failed, errno %d", errno);
            return Wait::Failed;
        }
        if (ready == 0) continue;  // the budget decides
        if (!(pfd.revents & POLLIN)) {
            std::snprintf(diag, diagSize, "unknown select channel, errno %d", errno);
            return Wait::Failed;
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
        int r = n < 0 ? -1 : msg_RxProc(int(n), block);
        if (r < 0) {
            std::snprintf(diag, diagSize, "indx %d, rx error, opcode %d", slot, opcode);
            return Wait::Failed;
        }
        if (r == 1) return Wait::Frame;
    }
}

}  // namespace

uint16_t lcModAddress(int chassisBit, int slot) {
    if (chassisBit == 4 || chassisBit == 8) {
        unsigned s = unsigned(slot) & 15;
        return uint16_t(s << 12 | s << 8 | 0x00E0);
    }
    return 0x00E0;
}

_MsgBuf* composeCmdMsg(const _MsgBuf* header, const void* payload, size_t length, _MsgBuf* frame) {
    if (!header || !frame || length > kMsgPayloadMax) return nullptr;
    frame->setAddress(header->address());
    frame->setOpcode(header->opcode());
    frame->setCommand(header->command());
    frame->setSequence(uint16_t(sequence + 1));
    frame->setType(kMsgTypeCommand);
    frame->setLength(uint16_t(length + kMsgLengthMin));
    if (payload && length > 0)
        std::memcpy(frame->payload, payload, length);
    else
        std::memset(frame->payload, 0, sizeof frame->payload);
    msgSealFrame(*frame);
    return frame;
}

void msg_RewindRxMsg() {
    myRxState = 0;
    pRcvMsg = inBuf.bytes();
    RxLen = 0;
    std::memset(&inBuf, 0, sizeof inBuf);
}

const _MsgBuf& lcRxFrame() {
    return inBuf;
}

int msg_RxProc(int count, const uint8_t* bytes) {
    if (myRxState == 0) {
        if (count == 1) {
            RxLen = uint16_t(bytes[0] << 8);
            store(bytes, 1);
            myRxState = 1;
            return 0;
        }
        if (count < 1) return -1;
        uint16_t len = uint16_t(bytes[0] << 8 | bytes[1]);
        store(bytes, 2);
        bytes += 2;
        count -= 2;
        myRxState = 2;
        if (!lengthOk(len)) return -1;
        RxLen = len;
    } else if (myRxState == 1) {
        if (count < 1) return 0;
        RxLen = uint16_t(RxLen + bytes[0]);
        store(bytes, 1);
        bytes++;
        count--;
        myRxState = 2;
        if (!lengthOk(RxLen)) return -1;
    } else if (myRxState != 2) {
        return 1;
    }
    if (count == 0) return 0;
    // Only the bytes the frame still misses are stored.
    int take = count > RxLen ? RxLen : count;
    store(bytes, take);
    RxLen = uint16_t(RxLen - take);
    return RxLen == 0 ? 1 : 0;
}

int QueryIntf_ClearRxBuf(void* buffer, size_t size) {
    if (socket_fd < 0) return -1;
    pollfd pfd{socket_fd, POLLIN, 0};
    const timespec wait{0, 100000};  // 100 us
    int ready;
    while ((ready = ::ppoll(&pfd, 1, &wait, nullptr)) < 0 && errno == EINTR) {
    }
    if (ready < 0) {
        plat::logMsg(LOG_ERR, "select failed, errno %d", errno);
        return -1;
    }
    if (ready == 0) return 0;
    if (!(pfd.revents & POLLIN)) {
        plat::logMsg(LOG_ERR, "unknown select channel, errno %d", errno);
        return -1;
    }
    return int(::recv(socket_fd, buffer, size, 0));
}

const _MsgBuf* QueryIntf_LowLevel(int slot, const _MsgBuf* header, const void* payload,
                                  size_t length, ModReply* reply) {
    if (!header || !reply) return nullptr;
    uint16_t opcode = header->opcode();
    if (::sem_trywait(&sem_ipc) != 0) {
        plat::logMsg(LOG_INFO, "%s:IPC busy, indx %d, opcode %d, %s\n", "QueryIntf_LowLevel", slot,
                     opcode, std::strerror(errno));
        return nullptr;
    }
    char diag[100] = "";
    const _MsgBuf* result = nullptr;
    _MsgBuf frame{};
    do {
        if (length > kMsgPayloadMax) {
            std::snprintf(diag, sizeof diag, "Msg too large to send, size %zu", length);
            break;
        }
        composeCmdMsg(header, payload, length, &frame);
        sockaddr_un peer;
        bool peerOk = fillAddress(peer, kModServerPath);
        uint8_t stale[kMsgFrameMax];
        while (QueryIntf_ClearRxBuf(stale, sizeof stale) > 0) {
        }
        msg_RewindRxMsg();
        if (socket_fd < 0) {
            std::snprintf(diag, sizeof diag, "Failed to open socket %s errno %d", kModClientPath,
                          errno);
            break;
        }
        if (!peerOk) {
            std::snprintf(diag, sizeof diag, "Failed to send errno %d", ENAMETOOLONG);
            break;
        }
        server_address = peer;
        ssize_t sent =
            ::sendto(socket_fd, frame.bytes(), frame.wireSize(), 0,
                     reinterpret_cast<const sockaddr*>(&server_address), sizeof server_address);
        if (sent < 0) {
            std::snprintf(diag, sizeof diag, "Failed to send errno %d", errno);
            break;
        }
        if (size_t(sent) != frame.wireSize()) {
            std::snprintf(diag, sizeof diag, "Failed to send %zd bytes", sent);
            break;
        }
        if (awaitAnswer(slot, opcode, diag, sizeof diag) != Wait::Frame) break;
        uint16_t got = inBuf.checksum();
        uint16_t want = msgFrameChecksum(inBuf);
        if (got != want) {
            std::snprintf(diag, sizeof diag, "Bad checksum %d!=%d\n", got, want);
            break;
        }
        if (inBuf.opcode() != opcode) {
            std::snprintf(diag, sizeof diag, "indx %d, Bad opcode %d!=%d\n", slot, opcode,
                          inBuf.opcode());
            break;
        }
        if (inBuf.command() == kMsgCmdNak) {
            std::snprintf(diag, sizeof diag, "indx %d, opcode %d rcv NAK", slot, opcode);
            break;
        }
        if (bdInfo && slot >= 0 && slot <= max_num_slots) {
            setBe32(bdInfo[slot].uptime, plat::uptime());
            setBe32(bdInfo[slot].answered, 1);
        }
        // Copied while the link is held: the next exchange rewinds inBuf.
        reply->frame = inBuf;
        size_t n = inBuf.payloadLength();
        std::memcpy(reply->data, inBuf.payload, n);
        reply->data[n] = '\0';
        result = &reply->frame;
    } while (false);
    releaseLink(slot, opcode);
    if (diag[0]) plat::logMsg(LOG_INFO, "%s: error string %s", "QueryIntf_LowLevel", diag);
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
    ::unlink(p.c_str());
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::perror("open_socket: socket");
        return -1;
    }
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
