/*
 * Runs the module bus driver against a scripted bus: how a frame is read in separate transfers,
 * how a write starts the ready countdown, and when the bus becomes free again. Bus stands in for
 * the device through i2cSetBusOps, hands out queued answers and records sizes and writes. The last
 * test puts the driver under msg_RxProc, so that bus reads pass through assembly and checking to
 * dispatch or a NAK. Driver state is global, so the fixture resets it before each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "fake_routes.h"
#include "modmsg/channels.h"
#include "modmsg/timers.h"
#include "seams.h"

namespace {

using fake::Bytes;

// A scripted bus: each read transfer takes the next queued answer.
struct Bus {
    // Static, because I2cBusOps holds plain function pointers that carry no object.
    static inline std::deque<Bytes> reads;
    static inline std::vector<size_t> readSizes;
    static inline std::vector<Bytes> writes;
    static inline ssize_t writeResult = -2;  // -2: all bytes
    static inline int slave = -1;

    static bool open(const char*) { return true; }
    static int setSlave(int a) {
        slave = a;
        return 0;
    }
    static ssize_t write(const void* b, size_t n) {
        const uint8_t* p = static_cast<const uint8_t*>(b);
        writes.emplace_back(p, p + n);
        return writeResult == -2 ? ssize_t(n) : writeResult;
    }
    // One call is one transfer: an empty queue fails with -1, and an answer longer than n is cut,
    // its rest dropped. The size is noted first, so failed transfers are recorded too.
    static ssize_t read(void* b, size_t n) {
        readSizes.push_back(n);
        if (reads.empty()) return -1;
        Bytes r = reads.front();
        reads.pop_front();
        size_t k = r.size() < n ? r.size() : n;
        std::memcpy(b, r.data(), k);
        return ssize_t(k);
    }
};
const I2cBusOps kScripted = {Bus::open, Bus::setSlave, Bus::write, Bus::read};

struct ModuleBus : ::testing::Test {
    void SetUp() override {
        Bus::reads.clear();
        Bus::readSizes.clear();
        Bus::writes.clear();
        Bus::writeResult = -2;
        // Set before i2cInit, so that the driver starts on the scripted bus.
        i2cSetBusOps(&kScripted);
        ASSERT_EQ(i2cInit(), 0);
        I2C1_CommState = 0;
        I2C1_TransmitReady_timer = 0;
        I2C1_current_module_id = -1;
    }
    void TearDown() override { i2cSetBusOps(nullptr); }
};

// A first byte of 0x0E is already the whole length, and the body follows. A first byte of 0 or 1
// is the high byte, and a second one-byte transfer fetches the low one: 0x01, 0x02 give 258, with
// the length word 260 bytes in all.
TEST_F(ModuleBus, FrameIsReadInThreeTransfers) {
    struct Case {
        const char* name;
        std::deque<Bytes> reads;
        int rc;
        int received;
        std::vector<size_t> sizes;  // the transfers asked for
    };
    Bytes body14(14, 0x11), body258(258, 0x22);
    const Case cases[] = {
        {"short length 14", {{0x0E}, body14}, kMsgOk, 16, {1, 14}},
        {"length 0x0102", {{0x01}, {0x02}, body258}, kMsgOk, 260, {1, 1, 258}},
        {"length 0", {{0x00}, {0x00}}, kMsgNoData, 0, {1, 1}},
        {"length 269", {{0x01}, {0x0D}}, kMsgNoData, 0, {1, 1}},
        {"no first byte", {}, kMsgNoData, -1, {1}},
        {"short body", {{0x0E}, Bytes(5, 0)}, kMsgNoData, 5, {1, 14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bus::reads = c.reads;
        Bus::readSizes.clear();
        uint8_t buf[kMsgFrameMax] = {};
        // Starts at a value no case expects, so a count the driver fails to set shows up.
        int n = 99;
        EXPECT_EQ(I2C1_RecvBlock(buf, sizeof buf, &n), c.rc);
        EXPECT_EQ(n, c.received);
        EXPECT_EQ(Bus::readSizes, c.sizes);
        if (c.rc == kMsgOk) {
            // The buffer holds a full two-byte length even when the module sent one byte: 16
            // received means a length word of 14.
            EXPECT_EQ(msgGetBe16(buf), c.received - 2);
        }
    }
}

TEST_F(ModuleBus, FrameLargerThanTheRoomIsRefused) {
    Bus::reads = {{0x0E}, Bytes(14, 1)};
    uint8_t buf[20];
    int n;
    // Length 14 needs 16 bytes with its length word, one more than the room of 15.
    EXPECT_EQ(I2C1_RecvBlock(buf, 15, &n), kMsgNoData);
    EXPECT_EQ(Bus::readSizes.size(), 1u) << "the body is not read into too small a buffer";
}

TEST_F(ModuleBus, WriteStartsTheReadyCountdownOnlyWhenWhole) {
    uint8_t frame[14] = {0, 12};
    int sent = 0;
    // 9 of 14 bytes is a failed write: the count is still reported, but neither the countdown nor
    // the state moves.
    Bus::writeResult = 9;
    EXPECT_EQ(I2C1_SendBlock(frame, sizeof frame, &sent), kMsgWriteFailed);
    EXPECT_EQ(sent, 9);
    EXPECT_EQ(I2C1_TransmitReady_timer, 0);
    EXPECT_EQ(I2C1_CommState, 0);

    Bus::writeResult = -2;
    EXPECT_EQ(I2C1_SendBlock(frame, sizeof frame, &sent), kMsgOk);
    EXPECT_EQ(sent, 14);
    EXPECT_EQ(I2C1_TransmitReady_timer, 5);
    EXPECT_EQ(I2C1_CommState, 2);
    // A second write while in state 2 keeps it and restarts the countdown.
    I2C1_TransmitReady_timer = 1;
    EXPECT_EQ(I2C1_SendBlock(frame, sizeof frame, &sent), kMsgOk);
    EXPECT_EQ(I2C1_TransmitReady_timer, 5);
    EXPECT_EQ(I2C1_CommState, 2);
}

TEST_F(ModuleBus, ReadyForRxWaitsForTheCountdownAndAPresentModule) {
    // Static, so that the lambda can read it without a capture.
    static bool present = false;
    fake::install();
    MsgRoutes r = msg_routes();
    r.modulePresent = [](int slot) { return present && slot == 2; };
    msg_setRoutes(r);
    I2C1_current_module_id = 2;
    uint8_t frame[14] = {0, 12};
    int sent;
    ASSERT_EQ(I2C1_SendBlock(frame, sizeof frame, &sent), kMsgOk);
    I2C1_ReadyForRx(0);
    EXPECT_EQ(I2C1_CommState, 2) << "countdown still running";
    // Five ticks use up the countdown of 5 that the write started.
    for (int i = 0; i < 5; ++i) FC1_OnInterrupt();
    I2C1_ReadyForRx(0);
    EXPECT_EQ(I2C1_CommState, 2) << "module not in the database";
    present = true;
    // Countdown and module are both ready here, so the flag alone holds the state at 2.
    I2C1_ReadyForRx(1);
    EXPECT_EQ(I2C1_CommState, 2) << "only flag 0 services the bus";
    I2C1_ReadyForRx(0);
    EXPECT_EQ(I2C1_CommState, 0);
    fake::uninstall();
}

// Fits the driver's receive to the route, which also passes a channel.
int recvBus(int, uint8_t* dst, uint16_t limit, int* count) {
    return I2C1_RecvBlock(dst, limit, count);
}

TEST_F(ModuleBus, ModuleAnswersAreAssembledAndBadOnesNaked) {
    fake::install();
    MsgRoutes r = msg_routes();
    r.recvBlock = recvBus;
    msg_setRoutes(r);
    EXPECT_EQ(I2C1_SelectSlave(3), kMsgOk);
    EXPECT_EQ(Bus::slave, 3);

    Bytes ans =
        fake::frame(MsgAddress::make(0, 3, 0, 3), 37, kMsgCmdGet, {1, 3, 'X'}, kMsgTypeResponse);
    // Replays a frame as the module sends it: the high length byte is left out, the low one is a
    // transfer of its own, and the rest is the body. With 3 payload bytes the length is 15.
    auto queueAnswer = [](const Bytes& f) {
        Bus::reads.push_back({f[1]});  // lengths below 256 come as one byte
        Bus::reads.push_back(Bytes(f.begin() + 2, f.end()));
    };
    queueAnswer(ans);
    msg_RxProc(kMsgChanBus);
    ASSERT_EQ(fake::dispatched.size(), 1u);
    EXPECT_EQ(fake::dispatched[0].payload[2], 'X');

    ans[7] ^= 1;  // sequence byte: checksum now bad
    queueAnswer(ans);
    msg_RxProc(kMsgChanBus);
    EXPECT_EQ(fake::dispatched.size(), 1u);
    ASSERT_EQ(fake::sent.size(), 1u);
    EXPECT_EQ(fake::sent[0][13], kMsgCmdNak);
    fake::uninstall();
}

}  // namespace
