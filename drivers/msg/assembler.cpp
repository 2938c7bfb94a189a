/*
 * Assembles one frame, a two-byte big-endian length and then its body, from pieces of any size.
 * msgAsmTake accounts for bytes already in the buffer, while msgAsmFeed copies them in first and
 * then calls it. RxLen counts down the body bytes still due. A whole or refused frame stays so
 * until msgAsmRewind.
 */
#include "modmsg/assembler.h"

#include <algorithm>
#include <cstring>

namespace {

bool lengthValid(uint16_t len) {
    return len >= kMsgLengthMin && len <= kMsgLengthMax;
}

MsgAsmStep status(const MsgAssembler& a) {
    // Tested first: a refused length also leaves state 2 with RxLen 0, which would read as Whole.
    if (a.bad) return MsgAsmStep::BadLength;
    return a.myRxState == 2 && a.RxLen == 0 ? MsgAsmStep::Whole : MsgAsmStep::More;
}

// The length word is whole: the body follows, or the frame is refused.
void lengthTaken(MsgAssembler& a) {
    a.myRxState = 2;
    if (!lengthValid(a.RxLen)) {
        a.bad = true;
        a.RxLen = 0;
    }
}

}  // namespace

void msgAsmRewind(MsgAssembler& a) {
    a.myRxState = 0;
    a.bad = false;
    a.pRcvMsg = 0;
    a.RxLen = 0;
}

MsgAsmStep msgAsmTake(MsgAssembler& a, size_t n) {
    if (a.bad || (a.myRxState == 2 && a.RxLen == 0)) return status(a);
    n = std::min(n, msgAsmRoom(a));
    const uint8_t* in = msgAsmNext(a);
    if (a.myRxState == 0 && n > 0) {
        if (n == 1) {
            // High byte alone: 01 gives 0x0100, and a later 2C makes it 300.
            a.RxLen = uint16_t(in[0] << 8);
            a.pRcvMsg += 1;
            a.myRxState = 1;
            return MsgAsmStep::More;
        }
        a.RxLen = msgGetBe16(in);
        a.pRcvMsg += 2;
        n -= 2;
        lengthTaken(a);
    } else if (a.myRxState == 1 && n > 0) {
        a.RxLen = uint16_t(a.RxLen | in[0]);
        a.pRcvMsg += 1;
        n -= 1;
        lengthTaken(a);
    }
    if (a.bad || a.myRxState != 2) return status(a);
    // Bytes beyond the frame's end are not counted.
    n = std::min<size_t>(n, a.RxLen);
    a.pRcvMsg += n;
    a.RxLen = uint16_t(a.RxLen - n);
    return status(a);
}

MsgAsmStep msgAsmFeed(MsgAssembler& a, const uint8_t* in, size_t n) {
    while (n > 0 && status(a) == MsgAsmStep::More) {
        size_t want = a.myRxState == 0 ? 2 : a.myRxState == 1 ? 1 : a.RxLen;
        size_t k = std::min({n, want, msgAsmRoom(a)});
        // Without room nothing would advance, and the loop would not end.
        if (k == 0) break;
        std::memcpy(msgAsmNext(a), in, k);
        msgAsmTake(a, k);
        in += k;
        n -= k;
    }
    return status(a);
}
