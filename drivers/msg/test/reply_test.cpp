/*
 * Checks the frames that the send side produces, as the fake send route recorded them. Commands
 * are composed from their arguments, while msg_sendAckNak turns a received request into its own
 * answer. The fixture installs the fake routes and removes them again, because the routes are
 * global.
 */
#include <gtest/gtest.h>

#include "fake_routes.h"

namespace {

using fake::Bytes;

struct Reply : ::testing::Test {
    void SetUp() override { fake::install(); }
    void TearDown() override { fake::uninstall(); }
    // Copies a recorded frame back into a zeroed frame to read its fields; at() throws if fewer
    // frames were sent.
    static _MsgBuf sentFrame(size_t i) {
        _MsgBuf f{};
        std::memcpy(&f, fake::sent.at(i).data(), fake::sent.at(i).size());
        return f;
    }
};

TEST_F(Reply, CommandFramesCarryTheirPayloadAndSequence) {
    const uint8_t payload[] = {1, 4, 'a', 'b', 0};
    const MsgAddress to = MsgAddress::make(2, 0, 0, 2);
    ASSERT_EQ(msg_SendCmdSet(50, to, payload, sizeof payload, 0x1201), kMsgOk);
    ASSERT_EQ(msg_SendCmd(37, to, nullptr, 0, 0x1202), kMsgOk);
    ASSERT_EQ(fake::sent.size(), 2u);
    // 5 payload bytes and 14 header bytes make 19; the length word leaves out its own two bytes
    // and says 17.
    EXPECT_EQ(fake::sent[0].size(), sizeof payload + 14);
    EXPECT_EQ(fake::sent[1].size(), 14u);
    struct Want {
        uint16_t opcode, command, length, sequence;
    } want[] = {{50, kMsgCmdSet, 17, 0x1201}, {37, kMsgCmdGet, 12, 0x1202}};
    for (size_t i = 0; i < 2; ++i) {
        _MsgBuf f = sentFrame(i);
        EXPECT_TRUE(msgFrameValid(f));
        EXPECT_EQ(f.opcode(), want[i].opcode);
        EXPECT_EQ(f.command(), want[i].command);
        EXPECT_EQ(f.length(), want[i].length);
        EXPECT_EQ(f.address().raw, to.raw);
        EXPECT_EQ(f.sequence(), want[i].sequence);
        EXPECT_EQ(f.type(), kMsgTypeCommand);
    }
    EXPECT_EQ(sentFrame(0).payload[3], 'b');

    // One byte over the limit, 257, must be refused before the send route is called.
    Bytes tooMuch(kMsgPayloadMax + 1, 0);
    EXPECT_EQ(msg_SendCmd(46, to, tooMuch.data(), uint16_t(tooMuch.size()), 1), kMsgRejected);
    EXPECT_EQ(fake::sent.size(), 2u) << "an over-long payload is never sent";
}

TEST_F(Reply, AckNakTurnsTheRequestIntoA14ByteAnswer) {
    // Bit 0 of the address is set by hand, since make() leaves it clear, to show that the answer
    // carries it along.
    Bytes req = fake::frame(MsgAddress{uint16_t(MsgAddress::make(5, 3, 7, 0).raw | 1)}, 14,
                            kMsgCmdSet, {1, 3, 'x', 0}, kMsgTypeCommand, 0x1234);
    _MsgBuf f{};
    std::memcpy(&f, req.data(), req.size());
    ASSERT_EQ(msg_sendAckNak(&f, kMsgCmdAck), kMsgOk);
    ASSERT_EQ(fake::sent.size(), 1u);
    // The request had 18 bytes; its 4 payload bytes do not return with the answer.
    ASSERT_EQ(fake::sent[0].size(), 14u);
    _MsgBuf a = sentFrame(0);
    EXPECT_TRUE(msgFrameValid(a));
    EXPECT_EQ(a.length(), 12);
    EXPECT_EQ(a.type(), kMsgTypeResponse);
    EXPECT_EQ(a.command(), kMsgCmdAck);
    EXPECT_EQ(a.sequence(), 0x1234);
    EXPECT_EQ(a.opcode(), 14);
    EXPECT_EQ(a.address().raw, MsgAddress::make(5, 3, 7, 2).raw | 1) << "only the kind changes";

    // Without a send route the answer cannot go anywhere.
    msg_setRoutes(MsgRoutes{});
    EXPECT_EQ(msg_sendAckNak(&f, kMsgCmdNak), kMsgNoSendChannel);
}

}  // namespace
