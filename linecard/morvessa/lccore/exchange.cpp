// One module exchange of a line-card daemon, whatever the link: the link
// lock tried (never waited for), the request frame out, the answer
// reassembled within the link's budget on the steady clock, checked and
// copied while the lock is still held.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lccore.h"
#include "platform/clock.h"
#include "platform/log.h"

sem_t sem_ipc;

namespace {

void releaseLink(int tag, uint16_t opcode) {
    if (::sem_post(&sem_ipc) != 0) {
        plat::logMsg(LOG_WARNING, "%s:sem_post error, indx %d, opcode %d, %s\n",
                     "QueryIntf_LowLevel", tag, opcode, std::strerror(errno));
        std::perror("sem_post error");
    }
}

// The checks of a whole answer, in order; false with the reason.
bool answerOk(const _MsgBuf& in, int tag, uint16_t opcode, char* diag, size_t size) {
    if (in.payloadLength() > kMsgPayloadMax) {
        std::snprintf(diag, size, "indx %d, opcode %d answer too long", tag, opcode);
        return false;
    }
    uint16_t got = in.checksum(), want = msgFrameChecksum(in);
    if (got != want) {
        std::snprintf(diag, size, "Bad checksum %d!=%d\n", got, want);
        return false;
    }
    if (in.opcode() != opcode) {
        std::snprintf(diag, size, "indx %d, Bad opcode %d!=%d\n", tag, opcode, in.opcode());
        return false;
    }
    if (in.command() == kMsgCmdNak) {
        std::snprintf(diag, size, "indx %d, opcode %d rcv NAK", tag, opcode);
        return false;
    }
    return true;
}

}  // namespace

const _MsgBuf* lcExchange(const LcLink& link, int tag, const _MsgBuf& header, const void* payload,
                          size_t length, ModReply* reply, char* diag, size_t diagSize, bool* busy) {
    if (busy) *busy = false;
    char none[1];
    if (!diag || diagSize == 0) {
        diag = none;
        diagSize = sizeof none;
    }
    diag[0] = '\0';
    if (!reply) return nullptr;
    const uint16_t opcode = header.opcode();
    if (::sem_trywait(&sem_ipc) != 0) {
        std::snprintf(diag, diagSize, "IPC busy, indx %d, opcode %d, %s\n", tag, opcode,
                      std::strerror(errno));
        if (busy) *busy = true;
        return nullptr;
    }
    const _MsgBuf* result = nullptr;
    do {
        // Checked before the frame is built: a longer payload would not fit.
        if (length > kMsgPayloadMax) {
            std::snprintf(diag, diagSize, "Msg too large to send, size %zu", length);
            break;
        }
        _MsgBuf frame{};
        composeCmdMsg(&header, payload, length, &frame);
        if (link.drain) link.drain();
        lc::msg_RewindRxMsg();
        if (!link.send(frame, diag, diagSize)) break;
        const int64_t deadline = plat::monotonicMs() + link.answerWaitMs;
        int got = link.await(deadline, diag, diagSize);
        if (got != 1) {
            if (!diag[0] && got == 0)
                std::snprintf(diag, diagSize, "indx %d, opcode %d, received 0 bytes", tag, opcode);
            else if (!diag[0])
                std::snprintf(diag, diagSize, "indx %d, rx error, opcode %d", tag, opcode);
            break;
        }
        const _MsgBuf& in = lcRxFrame();
        if (!answerOk(in, tag, opcode, diag, diagSize)) break;
        // Copied while the link is held: the next exchange rewinds inBuf.
        reply->frame = in;
        size_t n = in.payloadLength();
        std::memcpy(reply->data, in.payload, n);
        reply->data[n] = '\0';
        result = &reply->frame;
    } while (false);
    releaseLink(tag, opcode);
    return result;
}
