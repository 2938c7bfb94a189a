// The bounded assembly of one module frame from received blocks: the
// length word (whole or in two pieces), then exactly the bytes it counts,
// never past one frame's buffer. The gateway's channels and the line-card
// daemons both assemble with it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modmsg/frame.h"

struct MsgAssembler {
    _MsgBuf frame{};
    uint8_t myRxState = 0;  // 0 length high byte, 1 length low byte, 2 body
    bool bad = false;       // a length word out of range came: rewind first
    size_t pRcvMsg = 0;     // bytes held: where the next ones go in the frame
    uint16_t RxLen = 0;     // the length taken so far, then the body bytes missing
};

enum class MsgAsmStep { More, Whole, BadLength };

// Back to waiting for a length word (the buffer's bytes stay).
void msgAsmRewind(MsgAssembler& a);
// Where received bytes may be written in place, and how many fit.
inline uint8_t* msgAsmNext(MsgAssembler& a) {
    return a.frame.bytes() + a.pRcvMsg;
}
inline size_t msgAsmRoom(const MsgAssembler& a) {
    return kMsgFrameMax - a.pRcvMsg;
}
// Takes n bytes written at msgAsmNext (at most msgAsmRoom); bytes past the
// frame's end are not counted.
MsgAsmStep msgAsmTake(MsgAssembler& a, size_t n);
// Copies from in only the bytes the frame still misses, and takes them.
MsgAsmStep msgAsmFeed(MsgAssembler& a, const uint8_t* in, size_t n);
