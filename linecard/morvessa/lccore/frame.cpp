// Module frames of the line-card daemons: request frames built from a
// header and a payload, answer frames reassembled from received blocks
// into one 270-byte buffer. Used only while sem_ipc is held.
#include <cstring>

#include "lccore.h"

namespace {

_MsgBuf inBuf{};
uint8_t myRxState = 0;
uint8_t* pRcvMsg = inBuf.bytes();
uint16_t RxLen = 0;
const uint16_t sequence = 0;  // never advanced: every request carries 1

void store(const uint8_t* bytes, int n) {
    std::memcpy(pRcvMsg, bytes, size_t(n));
    pRcvMsg += n;
}

bool lengthOk(uint16_t len) {
    return len >= kMsgLengthMin && len <= kMsgLengthMax;
}

}  // namespace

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
