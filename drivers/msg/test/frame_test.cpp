/*
 * Checks the frame layout byte for byte against a reference ACK, the payload and length limits,
 * and the packing of the address word. Composing fills and seals a frame; a field changed
 * afterwards needs msgSealFrame before msgFrameValid accepts the frame again.
 */
#include "modmsg/frame.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// An ACK with address 0x00E4, sequence 0 and opcode 1, as the board sends it.
const uint8_t kAck[] = {0x00, 0x0C, 0x00, 0xE4, 0x00, 0xF4, 0x00,
                        0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x02};

TEST(Frame, ComposeWritesTheBoardLayout) {
    _MsgBuf f;
    // The 0xAA fill exposes a byte that composing forgets to write.
    std::memset(&f, 0xAA, sizeof f);
    size_t n =
        msgComposeFrame(f, MsgAddress{0x00E4}, 0, kMsgTypeCommand, 1, kMsgCmdAck, nullptr, 0);
    ASSERT_EQ(n, sizeof kAck);
    // Type word 0 here, so patch it to the reference's 1 and reseal.
    f.setType(kMsgTypeResponse);
    // The fields add up to the checksum: 0x0C + 0xE4 + 1 + 1 + 2 = 0xF4.
    EXPECT_EQ(msgSealFrame(f), 0x00F4);
    EXPECT_EQ(0, std::memcmp(f.bytes(), kAck, sizeof kAck));
    EXPECT_EQ(f.payload[0], 0) << "an empty payload leaves one zero byte at byte 14";

    _MsgBuf r;
    std::memcpy(&r, kAck, sizeof kAck);
    EXPECT_TRUE(msgFrameValid(r));
    EXPECT_EQ(r.address().channel(), 7);
    EXPECT_EQ(r.address().kind(), 2);
    EXPECT_EQ(r.wireSize(), 14u);
}

TEST(Frame, PayloadAndBounds) {
    _MsgBuf f;
    uint8_t full[kMsgPayloadMax];
    for (size_t i = 0; i < sizeof full; ++i) full[i] = uint8_t(i);
    // 256 payload bytes plus 14 header bytes make 270 on the wire; the length word does not count
    // itself and says 268.
    EXPECT_EQ(msgComposeFrame(f, MsgAddress{}, 7, 0, 46, 0, full, sizeof full), kMsgFrameMax);
    EXPECT_EQ(f.length(), kMsgLengthMax);
    EXPECT_EQ(f.payload[255], 255);
    EXPECT_TRUE(msgFrameValid(f));
    EXPECT_EQ(msgComposeFrame(f, MsgAddress{}, 0, 0, 46, 0, full, sizeof full + 1), 0u);

    // Any changed byte, or a length outside 12..268, fails the check.
    msgComposeFrame(f, MsgAddress{}, 0, 0, 46, 0, full, 10);
    f.payload[3] ^= 1;
    EXPECT_FALSE(msgFrameValid(f));
    for (uint16_t len : {uint16_t(11), uint16_t(269)}) {
        msgComposeFrame(f, MsgAddress{}, 0, 0, 46, 0, full, 10);
        f.setLength(len);
        // Sealed again, so that the length is the one thing wrong.
        msgSealFrame(f);
        EXPECT_FALSE(msgFrameValid(f)) << len;
    }
}

TEST(Frame, AddressFields) {
    MsgAddress a = MsgAddress::make(3, 10, 7, 5);
    // 3 << 12, 10 << 8, 7 << 5 and 5 << 1 give 0x3000 + 0xA00 + 0xE0 + 0x0A.
    EXPECT_EQ(a.raw, 0x3AEA);
    a.raw |= 1;
    a.setChannel(1);
    a.setKind(2);
    EXPECT_EQ(a.hubId(), 3);
    EXPECT_EQ(a.slot(), 10);
    EXPECT_EQ(a.channel(), 1);
    EXPECT_EQ(a.kind(), 2);
    EXPECT_EQ(a.raw & 1, 1) << "bit 0 is carried unchanged";
    EXPECT_EQ(MsgAddress::make(3, 3, 7, 0).raw, 0x33E0);
}

}  // namespace
