// Module frames of the line-card daemons: request frames built from a
// header and a payload, answer frames reassembled from received blocks
// into one 270-byte buffer by the modules' assembler. Used only while
// sem_ipc is held.
#include <cstring>

#include "lccore.h"
#include "modmsg/assembler.h"

namespace {

MsgAssembler inBuf;
const uint16_t sequence = 0;  // never advanced: every request carries 1

}  // namespace

_MsgBuf* composeCmdMsg(const _MsgBuf* header, const void* payload, size_t length, _MsgBuf* frame) {
    if (!header || !frame || length > kMsgPayloadMax) return nullptr;
    // Without a payload the frame carries zeros: the whole payload area is
    // cleared and stands as its own source.
    if (!payload || length == 0) {
        std::memset(frame->payload, 0, sizeof frame->payload);
        payload = frame->payload;
    }
    msgComposeFrame(*frame, header->address(), uint16_t(sequence + 1), kMsgTypeCommand,
                    header->opcode(), header->command(), payload, length);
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
    if (count < 1) return inBuf.state == 0 ? -1 : 0;
    switch (msgAsmFeed(inBuf, bytes, size_t(count))) {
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
