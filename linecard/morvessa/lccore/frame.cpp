// Module frames of the line-card daemons: request frames built from a
// header and a payload, answer frames reassembled from received blocks
// into one 270-byte buffer by the modules' assembler. Used only while
// sem_ipc is held.
#include <cstring>

#include "lccore.h"
#include "modmsg/assembler.h"

namespace {

MsgAssembler inBuf;
// The number of the last request; each request takes the next one, 0
// skipped (a frame that carries no number), so that an answer names the
// request it belongs to.
uint16_t sequence = 0;

}  // namespace

_MsgBuf* composeCmdMsg(const _MsgBuf* header, const void* payload, size_t length, _MsgBuf* frame) {
    if (!header || !frame || length > kMsgPayloadMax) return nullptr;
    // Without a payload the frame carries zeros: the whole payload area is
    // cleared and stands as its own source.
    if (!payload || length == 0) {
        std::memset(frame->payload, 0, sizeof frame->payload);
        payload = frame->payload;
    }
    if (++sequence == 0) sequence = 1;
    msgComposeFrame(*frame, header->address(), sequence, kMsgTypeCommand, header->opcode(),
                    header->command(), payload, length);
    return frame;
}

const _MsgBuf& lcRxFrame() {
    return inBuf.frame;
}

namespace lc {

void msg_RewindRxMsg() {
    msgAsmRewind(inBuf);
    std::memset(&inBuf.frame, 0, sizeof inBuf.frame);
}

int msg_RxProc(int count, const uint8_t* bytes) {
    return msg_RxFeed(count, bytes, nullptr);
}

int msg_RxFeed(int count, const uint8_t* bytes, size_t* used) {
    if (used) *used = count > 0 ? size_t(count) : 0;
    if (count < 1) return inBuf.myRxState == 0 ? -1 : 0;
    const size_t before = inBuf.pRcvMsg;
    const MsgAsmStep step = msgAsmFeed(inBuf, bytes, size_t(count));
    if (used && step == MsgAsmStep::Whole) *used = inBuf.pRcvMsg - before;
    switch (step) {
        case MsgAsmStep::Whole:
            return 1;
        case MsgAsmStep::BadLength:
            return -1;
        case MsgAsmStep::More:
            break;
    }
    return 0;
}

}  // namespace lc
