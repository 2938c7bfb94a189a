#include "modmsg/assembler.h"

#include <algorithm>
#include <cstring>

namespace {

bool lengthValid(uint16_t len) {
    return len >= kMsgLengthMin && len <= kMsgLengthMax;
}

MsgAsmStep status(const MsgAssembler& a) {
    if (a.bad) return MsgAsmStep::BadLength;
    return a.state == 2 && a.left == 0 ? MsgAsmStep::Whole : MsgAsmStep::More;
}

// The length word is whole: the body follows, or the frame is refused.
void lengthTaken(MsgAssembler& a) {
    a.state = 2;
    if (!lengthValid(a.left)) {
        a.bad = true;
        a.left = 0;
    }
}

}  // namespace

void msgAsmRewind(MsgAssembler& a) {
    a.state = 0;
    a.bad = false;
    a.pos = 0;
    a.left = 0;
}

MsgAsmStep msgAsmTake(MsgAssembler& a, size_t n) {
    if (a.bad || (a.state == 2 && a.left == 0)) return status(a);
    n = std::min(n, msgAsmRoom(a));
    const uint8_t* in = msgAsmNext(a);
    if (a.state == 0 && n > 0) {
        if (n == 1) {
            a.left = uint16_t(in[0] << 8);
            a.pos += 1;
            a.state = 1;
            return MsgAsmStep::More;
        }
        a.left = msgGetBe16(in);
        a.pos += 2;
        n -= 2;
        lengthTaken(a);
    } else if (a.state == 1 && n > 0) {
        a.left = uint16_t(a.left | in[0]);
        a.pos += 1;
        n -= 1;
        lengthTaken(a);
    }
    if (a.bad || a.state != 2) return status(a);
    n = std::min<size_t>(n, a.left);
    a.pos += n;
    a.left = uint16_t(a.left - n);
    return status(a);
}

MsgAsmStep msgAsmFeed(MsgAssembler& a, const uint8_t* in, size_t n) {
    while (n > 0 && status(a) == MsgAsmStep::More) {
        size_t want = a.state == 0 ? 2 : a.state == 1 ? 1 : a.left;
        size_t k = std::min({n, want, msgAsmRoom(a)});
        if (k == 0) break;
        std::memcpy(msgAsmNext(a), in, k);
        msgAsmTake(a, k);
        in += k;
        n -= k;
    }
    return status(a);
}
