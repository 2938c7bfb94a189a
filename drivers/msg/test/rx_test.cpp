/*
 * Drives msg_RxProc with scripted chunks and checks what comes out: dispatched copies, sent NAKs
 * and the snapshot of the receive state. The parameterized tests run alike on the bus, serial and
 * endpoint channels; feed() queues a chunk and runs one receive step for it, and calling
 * FC1_OnInterrupt plays the timer tick. Two further tests cover the serial channel's announced
 * byte count and a tick that falls into the driver's receive. Channel state and routes are global,
 * so install() has to come first in each test.
 */
#include <gtest/gtest.h>

#include <future>

#include "fake_routes.h"
#include "modmsg/timers.h"
#include "rx_internal.h"

namespace {

using fake::Bytes;

struct Rx : ::testing::TestWithParam<int> {
    void SetUp() override { fake::install(); }
    void TearDown() override { fake::uninstall(); }

    int ch() const { return GetParam(); }
    // Queues chunks and runs one receive step for each.
    void feed(const std::vector<Bytes>& parts) {
        for (const Bytes& p : parts) {
            fake::chunks[ch()].push_back(p);
            // The serial channel reads nothing until bytes are announced, and the step takes the
            // count, so it is set anew for each chunk.
            if (ch() == kMsgChanSerial) numRByteIntr[ch()] = uint16_t(p.size());
            msg_RxProc(ch());
        }
    }
    static MsgAddress addr(int channel, int hub = 0, int slot = 3, int kind = 0) {
        return MsgAddress::make(hub, slot, channel, kind);
    }
};

// Bytes from up to but not including to, so cut(f, 0, 2) is the length word.
Bytes cut(const Bytes& b, size_t from, size_t to) {
    return Bytes(b.begin() + from, b.begin() + to);
}

TEST_P(Rx, SplitAndJoinedChunksAssembleOneFrame) {
    Bytes f = fake::frame(addr(7), 5, kMsgCmdGet, {1, 3, 0x41, 0x42});
    struct Case {
        const char* name;
        std::vector<Bytes> parts;
    };
    std::vector<Bytes> oneByOne;
    for (uint8_t b : f) oneByOne.push_back({b});
    Bytes joined = f;
    // The extra bytes begin like a length word of 12, yet must not start a second frame: the state
    // has to be 0 after dispatch.
    joined.insert(joined.end(), {0x00, 0x0C, 0xFF, 0xFF});  // extra bytes: dropped
    const Case cases[] = {
        {"whole", {f}},
        {"byte by byte", oneByOne},
        {"high byte, then the rest", {cut(f, 0, 1), cut(f, 1, f.size())}},
        {"length word, then the body in two", {cut(f, 0, 2), cut(f, 2, 7), cut(f, 7, f.size())}},
        {"frame followed by extra bytes", {joined}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::dispatched.clear();
        feed(c.parts);
        ASSERT_EQ(fake::dispatched.size(), 1u);
        const _MsgBuf& d = fake::dispatched[0];
        EXPECT_EQ(d.opcode(), 5);
        EXPECT_EQ(d.payloadLength(), 4u);
        EXPECT_EQ(d.payload[2], 0x41);
        // The frame was composed with channel field 7; the receive step overwrites it with the
        // channel it came in on.
        EXPECT_EQ(d.address().channel(), ch()) << "replies return on the channel of arrival";
        EXPECT_EQ(msgRxSnapshot(ch()).myRxState, 0) << "rewound after dispatch";
        EXPECT_TRUE(fake::sent.empty());
    }
}

TEST_P(Rx, BadFramesAreDroppedOrNaked) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool nak;
    };
    Bytes badSum = fake::frame(addr(7), 5, kMsgCmdGet, {1, 3});
    // Byte 5 is the low checksum byte, so the header fields stay intact and the NAK can be built
    // from them.
    badSum[5] ^= 0x01;
    // With a bad checksum, an opcode or kind out of range means that the header cannot be believed
    // either, so no NAK goes out.
    Bytes insaneOpcode = fake::frame(addr(7), 76, kMsgCmdGet);
    insaneOpcode[5] ^= 0x01;
    Bytes insaneKind = fake::frame(addr(7, 0, 3, 6), 5, kMsgCmdGet);
    insaneKind[5] ^= 0x01;
    Bytes len11 = {0x00, 0x0B, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0};
    // 0x010D is 269, one above the limit. The frame is dropped on its length word, without waiting
    // for the body.
    Bytes len269 = {0x01, 0x0D, 0, 0, 0, 0};
    const Case cases[] = {
        {"bad checksum, sane header", badSum, true},
        {"bad checksum, opcode 76", insaneOpcode, false},
        {"bad checksum, kind 6", insaneKind, false},
        {"length 11", len11, false},
        {"length 269", len269, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::sent.clear();
        feed({c.bytes});
        EXPECT_TRUE(fake::dispatched.empty());
        EXPECT_EQ(msgRxSnapshot(ch()).myRxState, 0);
        ASSERT_EQ(fake::sent.size(), c.nak ? 1u : 0u);
        if (!c.nak) continue;
        _MsgBuf n;
        std::memcpy(&n, fake::sent[0].data(), fake::sent[0].size());
        EXPECT_EQ(fake::sent[0].size(), 14u);
        EXPECT_TRUE(msgFrameValid(n));
        EXPECT_EQ(n.length(), 12);
        EXPECT_EQ(n.type(), kMsgTypeResponse);
        EXPECT_EQ(n.command(), kMsgCmdNak);
        // Opcode, sequence and slot are echoed from the request, so the sender can match the NAK;
        // type, command and kind are replaced.
        EXPECT_EQ(n.opcode(), 5);
        EXPECT_EQ(n.sequence(), 9);
        EXPECT_EQ(n.address().kind(), kMsgKindGateway);
        EXPECT_EQ(n.address().channel(), ch()) << "the NAK returns on the channel of arrival";
        EXPECT_EQ(n.address().slot(), 3);
    }
    // After all that the channel takes a good frame again.
    feed({fake::frame(addr(7), 2, kMsgCmdGet)});
    // One, because none of the bad frames was dispatched.
    EXPECT_EQ(fake::dispatched.size(), 1u);
}

TEST_P(Rx, AddressedFramesAndHandlerFailure) {
    fake::hub = 4;
    // A frame for another hub is ignored without a NAK, although its checksum is good.
    feed({fake::frame(addr(1, 5), 2, kMsgCmdGet)});
    EXPECT_TRUE(fake::dispatched.empty()) << "serial channel field, other hub: dropped";
    EXPECT_TRUE(fake::sent.empty());
    feed({fake::frame(addr(1, 4), 2, kMsgCmdGet)});
    EXPECT_EQ(fake::dispatched.size(), 1u) << "serial channel field, own hub";
    feed({fake::frame(addr(0, 9), 2, kMsgCmdGet), fake::frame(addr(7, 9), 2, kMsgCmdGet)});
    EXPECT_EQ(fake::dispatched.size(), 3u) << "channel 0 and 7 whatever the hub";

    fake::dispatchResult = kMsgFault;
    // With a good checksum opcode 76 does reach the handler, unlike in the bad-checksum case; the
    // NAK here comes from the handler's failure.
    feed({fake::frame(addr(7), 76, kMsgCmdGet)});
    ASSERT_EQ(fake::sent.size(), 1u);
    EXPECT_EQ(fake::sent[0][13], kMsgCmdNak);
}

TEST_P(Rx, StalledFrameTimesOut) {
    Bytes f = fake::frame(addr(7), 5, kMsgCmdGet, {1, 2, 3});
    // Three bytes are the length word and one body byte, which puts the channel in state 2.
    feed({cut(f, 0, 3)});
    // The time-out is 5 ticks, so this stops one short of it.
    for (int i = 0; i < kMsgRxTimeoutTicks - 1; ++i) FC1_OnInterrupt();
    EXPECT_EQ(msgRxSnapshot(ch()).myRxState, 2) << "still waiting after 4 ticks";
    feed({cut(f, 3, 6)});
    for (int i = 0; i < kMsgRxTimeoutTicks; ++i) FC1_OnInterrupt();
    EXPECT_EQ(msgRxSnapshot(ch()).myRxState, 0) << "dropped 5 ticks after its last bytes";
    EXPECT_EQ(msgRxSnapshot(ch()).timeout, 0);
    // The late rest is not a frame; the next frame starts afresh.
    feed({cut(f, 6, f.size()), f});
    ASSERT_EQ(fake::dispatched.size(), 1u);
    EXPECT_EQ(fake::dispatched[0].payload[2], 3);
}

TEST_P(Rx, ReceiveIsOfferedOnlyTheRoomLeft) {
    Bytes big(kMsgPayloadMax, 0x5A);
    Bytes f = fake::frame(addr(7), 46, kMsgCmdGet, big);
    ASSERT_EQ(f.size(), kMsgFrameMax);
    // A datagram of 200 bytes, then one that carries 100 more than the frame.
    Bytes tail = cut(f, 200, f.size());
    // The tail has 70 bytes of the frame and 100 more. Offered a room of 70, the fake driver cuts
    // it there, so nothing is written past the 270-byte buffer.
    tail.insert(tail.end(), 100, 0xEE);
    feed({cut(f, 0, 200), tail});
    ASSERT_EQ(fake::limits[ch()].size(), 2u);
    EXPECT_EQ(fake::limits[ch()][0], kMsgFrameMax);
    EXPECT_EQ(fake::limits[ch()][1], kMsgFrameMax - 200);
    ASSERT_EQ(fake::dispatched.size(), 1u);
    // The last payload byte, which shows that the second chunk landed right behind the first.
    EXPECT_EQ(fake::dispatched[0].payload[255], 0x5A);
}

INSTANTIATE_TEST_SUITE_P(Channels, Rx,
                         ::testing::Values(kMsgChanBus, kMsgChanSerial, kMsgChanEndpoint),
                         [](const auto& info) { return "channel" + std::to_string(info.param); });

TEST(RxSerial, NothingIsReadWithoutAnnouncedBytes) {
    fake::install();
    fake::chunks[kMsgChanSerial].push_back(fake::frame(MsgAddress::make(0, 0, 7, 0), 2, 0));
    msg_RxProc(kMsgChanSerial);
    // No recorded limit means that the driver was not even asked, although a chunk was waiting.
    EXPECT_TRUE(fake::limits[kMsgChanSerial].empty());
    // 14 is the size of a frame without payload.
    numRByteIntr[kMsgChanSerial] = 14;
    msg_RxProc(kMsgChanSerial);
    EXPECT_EQ(fake::dispatched.size(), 1u);
    EXPECT_EQ(numRByteIntr[kMsgChanSerial], 0) << "the announced count is taken";
    fake::uninstall();
}

// The driver's receive (which may wait) runs without the channel's lock: a
// tick meanwhile runs at once, its rewind and the step's update of the
// state each under the lock, one after the other.
int gStepCh = kMsgChanEndpoint;
// Global, because the destructor of a future from std::async waits for its task. A local one would
// hang the receive if the tick were blocked on a lock held by the step.
std::future<void> gTick;
bool gTickRan = false;
int recvWhileTicking(int ch, uint8_t* dst, uint16_t limit, int* count) {
    // Make the tick's countdown expire now, then let it run on another thread.
    rcvMsgTimeout[ch] = 1;
    gTick = std::async(std::launch::async, [] { FC1_OnInterrupt(); });
    // The wait is bounded, so a tick that cannot get the lock shows as a failed check instead of a
    // hang.
    gTickRan = gTick.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    return fake::recvBlock(ch, dst, limit, count);
}

// The tick's rewind happens inside the receive, before the bytes are handed over, so it must not
// cost the step these bytes.
TEST(RxTick, TickDuringTheDriversReceiveRunsAndTheStepTakesItsBytesAfterIt) {
    fake::install();
    MsgRoutes r = msg_routes();
    r.recvBlock = recvWhileTicking;
    msg_setRoutes(r);
    Bytes f = fake::frame(MsgAddress::make(0, 0, 7, 0), 2, 0);
    // Four of 14 bytes: the length word and two body bytes, so the frame stays open and its state
    // can be looked at.
    fake::chunks[gStepCh].push_back(Bytes(f.begin(), f.begin() + 4));
    msg_RxProc(gStepCh);
    gTick.wait();
    EXPECT_TRUE(gTickRan) << "the tick waited for the driver's receive";
    // The tick's rewind came first; the bytes then started a fresh time-out.
    MsgRxSnapshot s = msgRxSnapshot(gStepCh);
    EXPECT_EQ(s.myRxState, 2);
    EXPECT_EQ(s.pRcvMsg, 4u);
    // The tick ran the countdown from 1 down to 0; the full value shows that the new bytes started
    // it again.
    EXPECT_EQ(s.timeout, kMsgRxTimeoutTicks);
    fake::uninstall();
    // Removes the half frame, which would otherwise stay in the channel's global state for a later
    // test.
    msg_RewindRxMsg(gStepCh);
}

}  // namespace
