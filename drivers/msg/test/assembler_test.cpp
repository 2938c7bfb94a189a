// The one frame assembler: a frame in any split comes out whole at its last
// byte, nothing past it is taken, and a length word out of range refuses
// the frame until the next rewind.
#include "modmsg/assembler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Builds the wire bytes of a valid frame with a payload of 0x5a. The header takes 14 bytes, so
// frameBytes(5) gives 19 bytes and frameBytes(0) gives 14.
std::vector<uint8_t> frameBytes(size_t payload) {
    _MsgBuf f{};
    std::vector<uint8_t> p(payload, 0x5a);
    size_t n = msgComposeFrame(f, MsgAddress{0x1234}, 1, 0, 7, 1, p.data(), p.size());
    return std::vector<uint8_t>(f.bytes(), f.bytes() + n);
}

TEST(MsgAssembler, EverySplitGivesTheFrameAtItsLastByte) {
    const std::vector<uint8_t> f = frameBytes(5);
    // Of the 19 bytes, 1 cuts between the two length bytes, 2 right behind them, 3 inside the
    // body, and 18 leaves a single last byte.
    for (size_t first : {size_t(1), size_t(2), size_t(3), f.size() - 1}) {
        for (bool inPlace : {false, true}) {
            MsgAssembler a;
            auto step = [&](const uint8_t* p, size_t n) {
                if (!inPlace) return msgAsmFeed(a, p, n);
                // Filling in place means writing at msgAsmNext, no more than msgAsmRoom allows,
                // and then reporting the count to msgAsmTake.
                std::memcpy(msgAsmNext(a), p, std::min(n, msgAsmRoom(a)));
                return msgAsmTake(a, n);
            };
            EXPECT_EQ(step(f.data(), first), MsgAsmStep::More) << first;
            EXPECT_EQ(step(f.data() + first, 0), MsgAsmStep::More);
            EXPECT_EQ(step(f.data() + first, f.size() - first), MsgAsmStep::Whole) << first;
            EXPECT_EQ(a.pRcvMsg, f.size());
            EXPECT_EQ(std::memcmp(a.frame.bytes(), f.data(), f.size()), 0);
            EXPECT_TRUE(msgFrameValid(a.frame));
        }
    }
}

TEST(MsgAssembler, BytesPastTheFrameAreNotTaken) {
    std::vector<uint8_t> f = frameBytes(0);
    const size_t size = f.size();
    f.insert(f.end(), {0xee, 0xee, 0xee});
    MsgAssembler a;
    EXPECT_EQ(msgAsmFeed(a, f.data(), f.size()), MsgAsmStep::Whole);
    EXPECT_EQ(a.pRcvMsg, size);
    // 17 bytes went in for a 14-byte frame. This check relies on a new assembler starting with a
    // zeroed buffer.
    EXPECT_EQ(a.frame.bytes()[size], 0) << "feeding copies only the frame";
    EXPECT_EQ(msgAsmFeed(a, f.data(), f.size()), MsgAsmStep::Whole) << "whole until rewound";
    EXPECT_EQ(a.pRcvMsg, size);
}

TEST(MsgAssembler, LengthOutOfRangeRefusesUntilRewound) {
    for (uint16_t len : {uint16_t(0), uint16_t(kMsgLengthMin - 1), uint16_t(kMsgLengthMax + 1),
                         uint16_t(0xffff)}) {
        const uint8_t word[] = {uint8_t(len >> 8), uint8_t(len), 0, 0};
        MsgAssembler a;
        EXPECT_EQ(msgAsmFeed(a, word, sizeof word), MsgAsmStep::BadLength) << len;
        MsgAssembler b;
        // The high byte alone cannot be judged, not even 0xff, so the refusal comes with the
        // second byte.
        EXPECT_EQ(msgAsmFeed(b, word, 1), MsgAsmStep::More);
        EXPECT_EQ(msgAsmFeed(b, word + 1, 1), MsgAsmStep::BadLength) << len;
        // The refusal sticks: further bytes are not read as a new length word until msgAsmRewind.
        EXPECT_EQ(msgAsmFeed(b, word, sizeof word), MsgAsmStep::BadLength);
        msgAsmRewind(b);
        const std::vector<uint8_t> f = frameBytes(1);
        EXPECT_EQ(msgAsmFeed(b, f.data(), f.size()), MsgAsmStep::Whole);
    }
}

}  // namespace
