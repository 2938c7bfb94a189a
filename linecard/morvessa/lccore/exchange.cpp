// One module exchange of a line-card daemon, whatever the link: the link
// lock tried (never waited for), the request frame out, the answer
// reassembled within the link's budget on the steady clock, checked and
// copied while the lock is still held. A frame that belongs to another
// request (a late answer of an earlier exchange, another unit's) is
// dropped and the wait goes on.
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

// The hub id and slot fields, and the bit carried unchanged: the unit a
// frame is for. The answerer sets the kind and channel fields its own way.
constexpr uint16_t kUnitBits = 0xFF01;

// The checks of the request's own answer, in order; false with the reason
// (*refused when it is the NAK of a refused value).
bool answerOk(const _MsgBuf& in, int tag, uint16_t opcode, char* diag, size_t size, bool* refused) {
    if (in.payloadLength() > kMsgPayloadMax) {
        std::snprintf(diag, size, "indx %d, opcode %d answer too long", tag, opcode);
        return false;
    }
    uint16_t got = in.checksum(), want = msgFrameChecksum(in);
    if (got != want) {
        std::snprintf(diag, size, "Bad checksum %d!=%d\n", got, want);
        return false;
    }
    if (in.command() == kMsgCmdNak) {
        std::snprintf(diag, size, "indx %d, opcode %d rcv NAK", tag, opcode);
        *refused = in.payloadLength() == 1 && in.payload[0] == kMsgNakRefused;
        return false;
    }
    return true;
}

// The wait's end when only other frames came: the last one named.
void noAnswer(char* diag, size_t size, int tag, uint16_t opcode, const _MsgBuf& request,
              const _MsgBuf& last) {
    if (last.opcode() != opcode)
        std::snprintf(diag, size, "indx %d, Bad opcode %d!=%d\n", tag, opcode, last.opcode());
    else
        std::snprintf(diag, size, "indx %d, opcode %d, no answer of its own (%s)", tag, opcode,
                      lcAnswerMismatch(request, last));
}

}  // namespace

const char* lcAnswerMismatch(const _MsgBuf& request, const _MsgBuf& answer) {
    if (answer.type() != kMsgTypeResponse) return "not an answer";
    if (answer.sequence() != request.sequence()) return "other sequence";
    if ((answer.address().raw & kUnitBits) != (request.address().raw & kUnitBits))
        return "other unit";
    if (answer.opcode() != request.opcode()) return "other opcode";
    return nullptr;
}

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
    reply->refused = false;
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
        // One budget for the whole wait, whatever frames come first.
        const int64_t deadline = plat::monotonicMs() + link.answerWaitMs;
        _MsgBuf dropped;
        bool other = false, whole = false;
        for (;;) {
            int got = link.await(deadline, diag, diagSize);
            if (got != 1) {
                if (!diag[0] && got == 0 && other)
                    noAnswer(diag, diagSize, tag, opcode, frame, dropped);
                else if (!diag[0] && got == 0)
                    std::snprintf(diag, diagSize, "indx %d, opcode %d, received 0 bytes", tag,
                                  opcode);
                else if (!diag[0])
                    std::snprintf(diag, diagSize, "indx %d, rx error, opcode %d", tag, opcode);
                break;
            }
            const _MsgBuf& in = lcRxFrame();
            const char* why = lcAnswerMismatch(frame, in);
            if (!why) {
                whole = true;
                break;
            }
            plat::logMsg(LOG_DEBUG,
                         "%s: indx %d, opcode %d: frame dropped (%s: seq %u addr 0x%04X opcode %u)",
                         "QueryIntf_LowLevel", tag, opcode, why, unsigned(in.sequence()),
                         unsigned(in.address().raw), unsigned(in.opcode()));
            dropped = in;
            other = true;
            lc::msg_RewindRxMsg();
        }
        if (!whole) break;
        const _MsgBuf& in = lcRxFrame();
        if (!answerOk(in, tag, opcode, diag, diagSize, &reply->refused)) break;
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
