// The serial link of the single unit: the shared exchange (lccore) with the
// frame written to the module serial port and the answer gathered from the
// UART driver's receive records within 300 ms on the steady clock, blocked
// in the kernel for the time left; the port is a byte stream, so what a
// record holds behind one frame is the start of the next. Nothing is
// logged here.
#include <cstdio>
#include <cstring>

#include "lcsolo.h"
#include "platform/clock.h"

int (*soloUartReceive)(int fd, int64_t waitMs, plat::UartRecord* rec) = plat::uartReceive;

namespace {

// The bytes of a record behind a whole frame: on the byte stream they
// begin the next frame (a late answer and this one's may share a record).
// Used only while sem_ipc is held.
struct Leftover {
    uint8_t data[kMsgFrameMax];
    size_t n = 0;
} leftover;

// Feeds bytes to the reassembly and keeps what follows a whole frame.
int feed(const uint8_t* bytes, size_t n) {
    size_t used = n;
    int got = lc::msg_RxFeed(int(n), bytes, &used);
    if (got == 1 && used < n) {
        std::memmove(leftover.data, bytes + used, n - used);
        leftover.n = n - used;
    }
    return got;
}

// What an earlier exchange left unread (a late answer) is dropped, so it
// is never taken for the answer of this one.
void serialDrain() {
    leftover.n = 0;
    plat::UartRecord rec;
    while (soloUartReceive(uCfd, 0, &rec) == 1) {
    }
}

bool serialSend(const _MsgBuf& frame, char* diag, size_t size) {
    int n = lc::msg_sendBlock(&frame, int(frame.wireSize()));
    if (n == int(frame.wireSize())) return true;
    std::snprintf(diag, size, "write of %zu bytes gave %d", frame.wireSize(), n);
    return false;
}

int serialAwait(int64_t deadline, char* diag, size_t size) {
    if (leftover.n > 0) {
        uint8_t held[kMsgFrameMax];
        size_t n = leftover.n;
        std::memcpy(held, leftover.data, n);
        leftover.n = 0;
        int got = feed(held, n);
        if (got != 0) return got;
    }
    for (;;) {
        int64_t left = deadline - plat::monotonicMs();
        if (left <= 0) return 0;
        plat::UartRecord rec;
        int r = soloUartReceive(uCfd, left, &rec);
        if (r < 0) {
            std::snprintf(diag, size, "receive failed");
            return -1;
        }
        if (r == 0) continue;  // the deadline decides
        if (rec.status != 0) continue;
        if (rec.length == 0 || rec.length > kMsgFrameMax) {
            std::snprintf(diag, size, "receive record of %u bytes", unsigned(rec.length));
            return -1;
        }
        int got = feed(rec.data, rec.length);
        if (got != 0) return got;
    }
}

const LcLink kSerialLink = {kSoloAnswerWaitMs, serialDrain, serialSend, serialAwait};

}  // namespace

const _MsgBuf* QueryIntf(uint32_t opcode, int write, const void* payload, size_t length,
                         ModReply* reply) {
    if (!reply) return nullptr;
    _MsgBuf header{};
    header.setAddress(MsgAddress{kSoloModuleAddress});
    header.setOpcode(uint16_t(opcode));
    header.setCommand(write ? kMsgCmdSet : kMsgCmdGet);
    char diag[100];
    const _MsgBuf* f =
        lcExchange(kSerialLink, 1, header, payload, length, reply, diag, sizeof diag);
    if (f) {
        std::lock_guard<std::mutex> lock(soloLock());
        isAlive = {1, plat::uptime()};
    }
    return f;
}
