// Module link client: address words, frame composition, reassembly, and
// exchanges with a scripted endpoint (answers, faults, stale answers,
// a busy link, a stranger's datagram).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "peer.h"
#include "platform/root.h"

namespace {

using namespace lctest;
using Clock = std::chrono::steady_clock;

// The slot number goes into the top nibble and again into the one below it, over the low byte
// 0xE0: slot 10 gives 0xA000 | 0x0A00 | 0xE0 = 0xAAE0. With a first argument of 1 both nibbles
// stay zero, even for slot 3.
TEST(ModAddress, SlotInHubAndSlotFieldsOnEveryMultiSlotChassis) {
    struct Case {
        int bit, slot;
        uint16_t want;
    } cases[] = {{8, 3, 0x33E0}, {8, 8, 0x88E0}, {4, 10, 0xAAE0}, {4, 0, 0x00E0},
                 {2, 3, 0x33E0}, {2, 4, 0x44E0}, {1, 3, 0x00E0},  {8, 0, 0x00E0}};
    for (const Case& c : cases)
        EXPECT_EQ(lcModAddress(c.bit, c.slot), c.want) << c.bit << " slot " << c.slot;
}

// The length field counts 12 bytes plus the payload and leaves out two bytes of the frame, hence
// 12 against a wire size of 14.
TEST(ComposeCmdMsg, ReadWithoutPayloadIsFourteenBytesWithZeroPayload) {
    _MsgBuf header{}, frame;
    // Filled with 0xEE so that a byte composeCmdMsg leaves unwritten cannot pass for a zero.
    std::memset(&frame, 0xEE, sizeof frame);
    header.setAddress(MsgAddress{0x33E0});
    header.setOpcode(5);
    header.setCommand(kMsgCmdGet);
    ASSERT_EQ(composeCmdMsg(&header, nullptr, 0, &frame), &frame);
    EXPECT_EQ(frame.length(), 12);
    EXPECT_EQ(frame.wireSize(), 14u);
    EXPECT_EQ(frame.address().raw, 0x33E0);
    // The header was given no sequence number, so a nonzero one has to come from composeCmdMsg.
    EXPECT_NE(frame.sequence(), 0);
    EXPECT_EQ(frame.type(), kMsgTypeCommand);
    EXPECT_EQ(frame.opcode(), 5);
    EXPECT_TRUE(msgFrameValid(frame));
    // Covers the whole payload array, not just the part the length field counts, so no old bytes
    // remain behind a short payload.
    for (uint8_t b : frame.payload) ASSERT_EQ(b, 0);

    const char text[] = "2 7.5";
    header.setCommand(kMsgCmdSet);
    // sizeof counts the terminating zero, so six bytes are sent and the length becomes 12 + 6 =
    // 18.
    ASSERT_NE(composeCmdMsg(&header, text, sizeof text, &frame), nullptr);
    EXPECT_EQ(frame.length(), 12 + sizeof text);
    EXPECT_EQ(frame.command(), kMsgCmdSet);
    EXPECT_STREQ(reinterpret_cast<char*>(frame.payload), text);
    EXPECT_TRUE(msgFrameValid(frame));
    // A length without a payload: that many zero bytes.
    std::memset(&frame, 0xEE, sizeof frame);
    ASSERT_EQ(composeCmdMsg(&header, nullptr, 3, &frame), &frame);
    EXPECT_EQ(frame.length(), 15);
    EXPECT_TRUE(msgFrameValid(frame));
    for (uint8_t b : frame.payload) ASSERT_EQ(b, 0);
    // A null header or a null output frame gives nullptr; a null payload, as above, is allowed.
    EXPECT_EQ(composeCmdMsg(nullptr, text, 1, &frame), nullptr);
    EXPECT_EQ(composeCmdMsg(&header, text, 1, nullptr), nullptr);
}

std::vector<uint8_t> sampleFrame(const std::string& payload) {
    Seen s{0x33E0, 9, 0, 1, 0, "", true};
    return answerFrame(s, kMsgCmdGet, payload);
}

// msg_RxProc keeps its progress between calls: 0 means more bytes are needed, 1 a complete frame,
// -1 a refused one. Each new frame here starts with msg_RewindRxMsg.
TEST(RxProc, OneByteThenTheRestAssemblesAsOneBlock) {
    std::vector<uint8_t> f = sampleFrame("25.5 26.0");
    lc::msg_RewindRxMsg();
    ASSERT_EQ(lc::msg_RxProc(int(f.size()), f.data()), 1);
    // A copy, because lcRxFrame refers to the shared receive buffer that the next assembly
    // overwrites.
    _MsgBuf whole = lcRxFrame();

    lc::msg_RewindRxMsg();
    // One byte is only half of the two-byte length, so the frame's size is not known yet. The
    // empty block that follows must leave this partial state as it is.
    EXPECT_EQ(lc::msg_RxProc(1, f.data()), 0);
    EXPECT_EQ(lc::msg_RxProc(0, f.data() + 1), 0);
    EXPECT_EQ(lc::msg_RxProc(int(f.size()) - 1, f.data() + 1), 1);
    EXPECT_EQ(std::memcmp(&lcRxFrame(), &whole, sizeof whole), 0);
    EXPECT_TRUE(msgFrameValid(lcRxFrame()));

    // Bytes behind the frame's end are dropped, never stored.
    std::vector<uint8_t> longer = f;
    longer.insert(longer.end(), 20, 0x77);
    lc::msg_RewindRxMsg();
    ASSERT_EQ(lc::msg_RxProc(int(longer.size()), longer.data()), 1);
    // The comparison spans the whole _MsgBuf, so a stored 0x77 behind the frame would show up as
    // well.
    EXPECT_EQ(std::memcmp(&lcRxFrame(), &whole, sizeof whole), 0);
}

// 268 is the 12 counted bytes plus a full payload of 256. The cases 11 and 269 lie just outside
// the range.
TEST(RxProc, LengthOutsideTwelveTo268IsRefused) {
    for (uint16_t len : {11, 269, 0}) {
        // The length travels high byte first: 269 is 0x010D, sent as 0x01, 0x0D.
        uint8_t block[4] = {uint8_t(len >> 8), uint8_t(len), 0, 0};
        lc::msg_RewindRxMsg();
        EXPECT_EQ(lc::msg_RxProc(4, block), -1) << len;
        lc::msg_RewindRxMsg();
        // The high byte alone cannot be judged, so the refusal comes with the second byte.
        EXPECT_EQ(lc::msg_RxProc(1, block), 0);
        EXPECT_EQ(lc::msg_RxProc(1, block + 1), -1) << len;
    }
    lc::msg_RewindRxMsg();
    EXPECT_EQ(lc::msg_RxProc(0, nullptr), -1);
}

class LinkTest : public ::testing::Test {
   protected:
    void SetUp() override {
        setUpChassis(8, 1, 8);
        plugCard(3, 6);
        // Log position at the start of the test, so that logSince(mark) leaves out what was logged
        // during setup.
        mark = logSize();
    }
    size_t mark = 0;
};

TEST_F(LinkTest, ReadAnswerIsCopiedTerminatedAndMarksTheSlot) {
    ScriptedPeer peer([](const Seen& s) { return dataReply(s, std::string(255, 'x')); });
    // Cleared first, so the 1 expected below can only come from this exchange.
    setBe32(bdInfo[3].answered, 0);
    ModReply reply;
    // With no zero byte left in the reply, reading data as a C string works only if QueryIntf
    // terminates it.
    std::memset(&reply, 0x55, sizeof reply);
    const _MsgBuf* f = QueryIntf(9, 0, nullptr, 0, &bdInfo[3], &reply);
    // The returned frame lies inside the caller's reply and is valid only as long as that is.
    ASSERT_EQ(f, &reply.frame);
    EXPECT_EQ(f->payloadLength(), 255u);
    EXPECT_EQ(std::string(reply.data), std::string(255, 'x'));
    EXPECT_EQ(be32(bdInfo[3].answered), 1u);
    ASSERT_EQ(peer.count(), 1u);
    Seen s = peer.seen()[0];
    EXPECT_EQ(s.address, 0x33E0);
    EXPECT_EQ(s.opcode, 9);
    EXPECT_EQ(s.command, kMsgCmdGet);
    EXPECT_EQ(s.length, 12);
    EXPECT_TRUE(s.checksumOk);
}

// 256 bytes is the largest payload, so the terminator needs a byte of its own at data[256].
TEST_F(LinkTest, FullPayloadFillsTheBufferAndKeepsItsTerminator) {
    ScriptedPeer peer([](const Seen& s) { return dataReply(s, std::string(256, 'y')); });
    ModReply reply;
    ASSERT_NE(QueryIntf(9, 0, nullptr, 0, &bdInfo[3], &reply), nullptr);
    EXPECT_EQ(std::string(reply.data, 256), std::string(256, 'y'));
    EXPECT_EQ(reply.data[256], '\0');
}

TEST_F(LinkTest, FaultyAnswersGiveNoneWithTheirDiagnostic) {
    struct Case {
        const char* name;
        Script script;
        const char* logText;
    } cases[] = {
        {"bad checksum",
         [](const Seen& s) {
             // The bit is flipped after the frame was built, so its checksum no longer matches.
             auto f = dataReply(s, "1.0");
             f[5] ^= 1;
             return std::optional(f);
         },
         "error string Bad checksum"},
        {"nak", [](const Seen& s) { return std::optional(nak(s)); }, "indx 3, opcode 9 rcv NAK"},
        {"other opcode",
         [](const Seen& s) {
             // Only the opcode differs from a good answer; the diagnostic names the requested
             // opcode first, then the received one.
             Seen o = s;
             o.opcode = 10;
             return std::optional(dataReply(o, "1"));
         },
         "indx 3, Bad opcode 9!=10"},
        {"bad length",
         [](const Seen&) {
             // 0x010D is 269, one above the largest length, so reassembly refuses the frame.
             return std::optional(std::vector<uint8_t>{0x01, 0x0D, 0, 0});
         },
         "indx 3, rx error, opcode 9"},
    };
    for (Case& c : cases) {
        ScriptedPeer peer(c.script);
        // Taken anew for each case, so an earlier case's diagnostic cannot satisfy this one.
        size_t at = logSize();
        ModReply reply;
        EXPECT_EQ(QueryIntf(9, 0, nullptr, 0, &bdInfo[3], &reply), nullptr) << c.name;
        EXPECT_NE(logSince(at).find(c.logText), std::string::npos)
            << c.name << ": " << logSince(at);
    }
}

TEST_F(LinkTest, SilenceEndsAfterHalfASecondAndTheLateAnswerIsDrained) {
    std::atomic<int> calls{0};
    ScriptedPeer peer([&](const Seen& s) -> std::optional<std::vector<uint8_t>> {
        if (calls++ == 0) {
            // A module that answers after the daemon gave up.
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            return dataReply(s, "late");
        }
        return dataReply(s, "fresh");
    });
    ModReply reply;
    auto t0 = Clock::now();
    EXPECT_EQ(QueryIntf(9, 0, nullptr, 0, &bdInfo[3], &reply), nullptr);
    auto waited = Clock::now() - t0;
    // The lower bound shows that the client really waited; the upper one leaves room for a slow
    // machine.
    EXPECT_GE(waited, std::chrono::milliseconds(490));
    EXPECT_LT(waited, std::chrono::milliseconds(1500));
    EXPECT_NE(logSince(mark).find("indx 3, opcode 9, received 0 bytes"), std::string::npos);
    // Let the late answer arrive before the next exchange starts.
    ASSERT_TRUE(peer.waitFor(1));
    // waitFor only shows that the request arrived. Polling the client's own socket waits until the
    // late answer is queued, without reading it.
    int fd = socket_fd;
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    ASSERT_NE(QueryIntf(9, 0, nullptr, 0, &bdInfo[3], &reply), nullptr);
    // The late answer carries the same opcode, so the opcode check alone would have accepted it.
    EXPECT_STREQ(reply.data, "fresh");
}

TEST_F(LinkTest, SecondExchangeWhileOneRunsFailsAtOnce) {
    std::atomic<bool> release{false};
    ScriptedPeer peer([&](const Seen& s) -> std::optional<std::vector<uint8_t>> {
        // The answer is held for 400 ms at most, less than the half-second timeout, so the first
        // exchange still succeeds.
        auto end = Clock::now() + std::chrono::milliseconds(400);
        while (!release && Clock::now() < end) std::this_thread::yield();
        return dataReply(s, "first");
    });
    ModReply first, second;
    const _MsgBuf* got = nullptr;
    std::thread a([&] { got = QueryIntf(9, 0, nullptr, 0, &bdInfo[3], &first); });
    // Once the peer has seen the request, the first exchange is known to hold the link.
    ASSERT_TRUE(peer.waitFor(1));
    auto t0 = Clock::now();
    // Another slot's record fails too: the link is shared by all slots, not held per card.
    EXPECT_EQ(QueryIntf(2, 0, nullptr, 0, &bdInfo[5], &second), nullptr);
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(100));
    release = true;
    // Joining comes before got and first are read, since the thread writes both.
    a.join();
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(first.data, "first");
    EXPECT_EQ(peer.count(), 1u);
    EXPECT_NE(logSince(mark).find("QueryIntf_LowLevel:IPC busy, indx 5, opcode 2"),
              std::string::npos);
}

TEST_F(LinkTest, DatagramOfAnotherSenderIsNoAnswer) {
    ScriptedPeer peer([](const Seen& s) -> std::optional<std::vector<uint8_t>> {
        // A stranger answers first, the endpoint a moment later.
        int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un to{};
        to.sun_family = AF_UNIX;
        std::snprintf(to.sun_path, sizeof to.sun_path, "%s",
                      plat::rootPath(kModClientPath).c_str());
        // A well-formed answer to the very same request, queued ahead of the real one, so only the
        // sender's address tells them apart.
        auto forged = dataReply(s, "forged");
        ::sendto(fd, forged.data(), forged.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ::close(fd);
        return dataReply(s, "real");
    });
    ModReply reply;
    ASSERT_NE(QueryIntf(9, 0, nullptr, 0, &bdInfo[3], &reply), nullptr);
    EXPECT_STREQ(reply.data, "real");
}

TEST_F(LinkTest, NoExchangeForRecordsOutsideTheTableOrPayloadsOverTheFrame) {
    ScriptedPeer peer([](const Seen& s) { return std::optional(ack(s)); });
    // A record that is not an element of bdInfo, so it has no slot to address.
    BoardInfo stray{};
    ModReply reply;
    EXPECT_EQ(QueryIntf(9, 0, nullptr, 0, &stray, &reply), nullptr);
    EXPECT_EQ(QueryIntf(9, 0, nullptr, 0, &bdInfo[3], nullptr), nullptr);
    // One byte more than the 256 a frame can carry.
    std::string big(257, 'a');
    EXPECT_EQ(QueryIntf(9, 1, big.data(), big.size(), &bdInfo[3], &reply), nullptr);
    EXPECT_NE(logSince(mark).find("Msg too large to send, size 257"), std::string::npos);
    // The peer would acknowledge any request, so a count of zero proves that all three calls were
    // refused before sending.
    EXPECT_EQ(peer.count(), 0u);
}

}  // namespace
