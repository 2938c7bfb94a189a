/*
 * Drives the expander pin calls and checks the shadow bytes in the shared segment, the exchanges
 * logged by the simulated bus and the levels its chips end with. Shadows and written bytes start
 * at zero in each test, so an expected exchange follows from that test's own calls. Peer processes
 * use the same segment and bus model, which lets several tests check that the written bytes and
 * the pin lock work across processes. Shadow bytes 0 and 1 belong to chip 0x20, bytes 2 and 3 to
 * chip 0x21.
 */
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "pinctl_fixture.h"
#include "platform/i2c_expander_model.h"

using namespace pinctl_test;
namespace model = plat::expander_model;
using model::Exchange;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// A write as the model logs it. In a pair write the first byte selects the registers, 2 for
// outputs and 6 for directions, and the two port bytes follow.
Exchange W(int addr, std::vector<uint8_t> bytes) {
    int n = (int)bytes.size();
    return {addr, false, n, std::move(bytes)};
}
Exchange R(int addr, std::vector<uint8_t> bytes) {
    int n = (int)bytes.size();
    return {addr, true, n, std::move(bytes)};
}

using PinTest = PinctlTest;

}  // namespace

// 0x1117 is chip digit 1, port digit 1, bit 7: shadow byte 1 * 2 + 1 = 3, mask 1 << 7 = 0x80. Port
// 0 of the chip goes out too, although it is unchanged.
TEST_F(PinTest, SetAndClearWriteTheWholePortPairOnlyWhenItChanges) {
    EXPECT_EQ(set_gpio_io(0x1117), 0);
    EXPECT_EQ(seg()->pins.out[3], 0x80);
    EXPECT_THAT(model::exchanges(), ElementsAre(W(0x21, {2, 0x00, 0x80})));
    EXPECT_EQ(model::outputs(0x21), (std::array<uint8_t, 2>{0x00, 0x80}));

    model::clearExchanges();
    EXPECT_EQ(set_gpio_io(0x1117), 0);
    EXPECT_THAT(model::exchanges(), IsEmpty());

    EXPECT_EQ(clr_gpio_io(0x1117), 0);
    EXPECT_THAT(model::exchanges(), ElementsAre(W(0x21, {2, 0x00, 0x00})));
}

TEST_F(PinTest, PinCodesNameTheirShadowBit) {
    struct Case {
        int pin;
        int port;  // -1: no bit
        uint8_t mask;
    };
    // A last digit of 8 or more names no bit, so the calls on 0x1018 and 0x110F return 0 without
    // touching a shadow.
    const Case cases[] = {
        {0x1000, 0, 0x01}, {0x1007, 0, 0x80}, {0x1010, 1, 0x01},
        {0x1017, 1, 0x80}, {0x1100, 2, 0x01}, {0x1105, 2, 0x20},
        {0x1110, 3, 0x01}, {0x1117, 3, 0x80}, {0x0017, 1, 0x80},  // the 0x1000 bit is ignored here
        {0x1018, -1, 0},   {0x110F, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pin);
        pinctl::PinStateArea& p = seg()->pins;
        std::memset(&p, 0, sizeof p);
        EXPECT_EQ(generic_set_gpio_io(c.pin), 0);
        pinctl::PinStateArea expected{};
        if (c.port >= 0) expected.out[c.port] = c.mask;
        // Comparing the whole area also catches a stray change in another output, direction or
        // input byte.
        EXPECT_EQ(std::memcmp(&p, &expected, sizeof p), 0);
        // The level comes from the input shadow: the output bit is set by now, yet the result
        // stays 0 until the input bytes become 0xFF.
        EXPECT_EQ(get_gpio_io(c.pin), 0);
        std::memset(p.in, 0xFF, sizeof p.in);
        EXPECT_EQ(get_gpio_io(c.pin), c.port >= 0 ? 1 : 0);
        EXPECT_EQ(generic_clr_gpio_io(c.pin), 0);
        EXPECT_EQ(p.out[c.port >= 0 ? c.port : 0], 0);
    }
    EXPECT_THAT(model::exchanges(), IsEmpty());
}

TEST_F(PinTest, UpdateWritesOnlyChangedChips) {
    EXPECT_EQ(update_IO_expander_status(), 0);
    EXPECT_THAT(model::exchanges(), IsEmpty());
    // Byte 1 now differs from its written copy, so chip 0x20 gets both its ports and 0x21 gets
    // nothing.
    seg()->pins.out[1] = 0x40;
    EXPECT_EQ(update_IO_expander_status(), 0);
    EXPECT_THAT(model::exchanges(), ElementsAre(W(0x20, {2, 0x00, 0x40})));
}

TEST_F(PinTest, ReadFillsTheInputShadowsOfBothChips) {
    model::setInputs(0x20, 0xA5, 0x3C);
    // The other inputs of this chip read high, so pulling bit 6 low gives 0xFF & ~0x40 = 0xBF.
    model::setInputPin(0x21, 1, 6, false);
    EXPECT_EQ(read_IO_expander_status(), 0);
    const uint8_t expected[4] = {0xA5, 0x3C, 0xFF, 0xBF};
    EXPECT_EQ(std::memcmp(seg()->pins.in, expected, 4), 0);
    EXPECT_THAT(model::exchanges(), ElementsAre(W(0x20, {0}), R(0x20, {0xA5, 0x3C}), W(0x21, {0}),
                                                R(0x21, {0xFF, 0xBF})));
}

TEST_F(PinTest, PairExchangeOfAnotherLengthDoesNothing) {
    unsigned char b[2] = {1, 2};
    EXPECT_EQ(i2c_write(0, 0x20, 2, 2, b, 1), 0);
    EXPECT_EQ(i2c_read(0, 0x20, 2, 0, b, 1), 0);
    EXPECT_EQ(b[0], 1);
    EXPECT_THAT(model::exchanges(), IsEmpty());
    // Raw transfers move the bytes as given.
    EXPECT_EQ(i2c_write(0, 0x20, 0, 0, b, 2), 2);
    EXPECT_THAT(model::exchanges(), ElementsAre(W(0x20, {1, 2})));
}

TEST_F(PinTest, MissingBusDeviceFailsEveryExchangeAndKeepsTheShadows) {
    ASSERT_TRUE(model::remove());
    EXPECT_EQ(i2c_init(0), -1);
    EXPECT_EQ(set_gpio_io(0x1105), -1);
    // The shadow keeps the wanted level although the write failed, while the written byte stays 0.
    // That difference makes a later update send the port again.
    EXPECT_EQ(seg()->pins.out[2], 0x20);
    EXPECT_EQ(seg()->written[2], 0);
    seg()->pins.in[0] = 0x33;
    EXPECT_EQ(read_IO_expander_status(), -1);
    EXPECT_EQ(seg()->pins.in[0], 0x33);
    EXPECT_EQ(pinctl_init(), -1);
    EXPECT_EQ(gpioInit(), -1);

    // Back again: the next update writes the port that failed.
    ASSERT_TRUE(model::create());
    EXPECT_EQ(i2c_init(0), 0);
    // Drops whatever the failed calls left in the shadows, so byte 2 is the only one to differ
    // from the written bytes.
    std::memset(&seg()->pins, 0, sizeof seg()->pins);
    seg()->pins.out[2] = 0x20;
    EXPECT_EQ(update_IO_expander_status(), 0);
    EXPECT_THAT(model::exchanges(), ElementsAre(W(0x21, {2, 0x20, 0x00})));
}

// A read that does not bring exactly the bytes asked for fails and leaves
// the shadows as they were: no phantom presence or alarm.
TEST_F(PinTest, ShortOrFailedReadKeepsTheInputShadows) {
    struct Case {
        const char* name;
        void (*fault)();
        uint8_t expected[4];
    };
    // The chips are read in turn: with 0x21 absent, the inputs of 0x20 are already stored as 0xFF,
    // and only bytes 2 and 3 keep their old values.
    const Case cases[] = {
        {"short read of 0x20", [] { model::setShortReads(0x20, true); }, {0x11, 0x22, 0x33, 0x44}},
        {"0x21 absent", [] { model::setPresent(0x21, false); }, {0xFF, 0xFF, 0x33, 0x44}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(model::create());
        const uint8_t before[4] = {0x11, 0x22, 0x33, 0x44};
        std::memcpy(seg()->pins.in, before, 4);
        c.fault();
        EXPECT_LT(read_IO_expander_status(), 0);
        EXPECT_EQ(std::memcmp(seg()->pins.in, c.expected, 4), 0);
    }
    unsigned char b[4] = {9, 9, 9, 9};
    model::setShortReads(0x21, true);
    EXPECT_LT(i2c_read(0, 0x21, 2, 0, b, 2), 0);
    EXPECT_LT(i2c_read(0, 0x21, 1, 0, b, 4), 0);
    EXPECT_EQ(b[0], 9);
}

// The bytes last written to the chips are shared, so a process never skips
// a write after another one changed the chip.
TEST_F(PinTest, WriteAfterAnotherProcessChangedTheChip) {
    EXPECT_EQ(set_gpio_io(0x1117), 0);
    PeerResult r = runPeer({"clr", "0x1117"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "0\n");
    EXPECT_EQ(model::outputs(0x21), (std::array<uint8_t, 2>{0x00, 0x00}));
    // This process last wrote 0x80, but the peer's clear left 0 in the shared written byte, so the
    // set counts as a change and goes out.
    EXPECT_EQ(set_gpio_io(0x1117), 0);
    EXPECT_EQ(model::outputs(0x21), (std::array<uint8_t, 2>{0x00, 0x80}));
}

TEST_F(PinTest, ConcurrentProcessesLoseNoChange) {
    // Three processes change masks 0x01, 0x02 and 0x04 of one byte. Without the lock, one could
    // write back an old copy of another's bit; with all three left set the byte must be 0x07.
    const pid_t a = startPeer({"toggle", "0x1110", "300"});
    const pid_t b = startPeer({"toggle", "0x1111", "300"});
    for (int i = 0; i < 300; ++i) {
        set_gpio_io(0x1112);
        clr_gpio_io(0x1112);
    }
    EXPECT_EQ(set_gpio_io(0x1112), 0);
    EXPECT_EQ(waitPeer(a), 0);
    EXPECT_EQ(waitPeer(b), 0);
    EXPECT_EQ(seg()->pins.out[3], 0x07);
    EXPECT_EQ(seg()->written[3], 0x07);
    EXPECT_EQ(model::outputs(0x21), (std::array<uint8_t, 2>{0x00, 0x07}));
}

namespace {

// True once the thread sleeps in a futex wait (a lock it waits for).
bool inFutexWait(pid_t tid) {
    // For a blocked thread this line starts with the number of its system call. For a running one
    // it holds a word, so the extraction fails and the result is false.
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long nr = -1;
    return (f >> nr) && nr == SYS_futex;
}

}  // namespace

// A shadow change waits while another process holds the pin lock in the
// middle of its own read-modify-write, and neither change is lost.
TEST_F(PinTest, ShadowChangeWaitsForAnotherProcessHoldingTheLock) {
    PipedPeer peer = startPipedPeer({"hold", "0x1001"});
    ASSERT_GT(peer.pid, 0);
    // Waiting for this line ensures that the peer has the lock before the thread starts.
    ASSERT_EQ(readLine(peer.out), "held\n");

    std::atomic<pid_t> tid{0};
    std::atomic<bool> done{false};
    std::thread t([&] {
        tid = gettid();
        set_gpio_io(0x1000);
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Ends when the thread sleeps on the lock, when it got through in spite of it, or after ten
    // seconds.
    while (!done && !(tid && inFutexWait(tid)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(done) << "changed the shadow while another process held the lock";

    ASSERT_EQ(write(peer.in, "\n", 1), 1);
    t.join();
    close(peer.in);
    close(peer.out);
    EXPECT_EQ(waitPeer(peer.pid), 0);
    EXPECT_EQ(seg()->pins.out[0], 0x03);
    EXPECT_EQ(model::outputs(0x20), (std::array<uint8_t, 2>{0x03, 0x00}));
}

// A process killed while it holds the pin lock does not block the others.
TEST_F(PinTest, LockOfAKilledHolderIsTakenOver) {
    PipedPeer peer = startPipedPeer({"hold", "0x1001"});
    ASSERT_GT(peer.pid, 0);
    ASSERT_EQ(readLine(peer.out), "held\n");
    ASSERT_EQ(kill(peer.pid, SIGKILL), 0);
    // Death by a signal gives -1. Reaping the peer here also ensures that it is gone before the
    // lock is tried.
    EXPECT_EQ(waitPeer(peer.pid), -1);
    close(peer.in);
    close(peer.out);
    EXPECT_EQ(set_gpio_io(0x1000), 0);
    EXPECT_EQ(model::outputs(0x20), (std::array<uint8_t, 2>{0x01, 0x00}));
}

TEST_F(PinTest, AFreshProcessMayStartWithAnUpdate) {
    // The peer's first library call is the update, so it has to attach the segment itself before
    // it can send this byte.
    seg()->pins.out[0] = 0x01;
    PeerResult r = runPeer({"update"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "0\n");
    EXPECT_THAT(model::exchanges(), ElementsAre(W(0x20, {2, 0x01, 0x00})));
}

// The pulse leaves the level the pin drives, whatever the input shadow says.
TEST_F(PinTest, PulseInvertsTheDrivenLevel) {
    struct Case {
        bool driven;
        uint8_t staleInput;
        uint8_t first, second;
    };
    // In the first case the pin drives high while the input shadow says low. Inverting the driven
    // level writes 0x00, then 0x80; inverting the input would start with 0x80.
    const Case cases[] = {{true, 0x00, 0x00, 0x80}, {false, 0x80, 0x80, 0x00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driven);
        (c.driven ? set_gpio_io : clr_gpio_io)(0x1117);
        seg()->pins.in[3] = c.staleInput;
        model::clearExchanges();
        EXPECT_EQ(generic_pulse_gpio_io(0x1117, 50), 0);
        EXPECT_THAT(model::exchanges(),
                    ElementsAre(W(0x21, {2, 0, c.first}), W(0x21, {2, 0, c.second})));
    }
}

TEST_F(PinTest, ConfigureChangesOnlyShadows) {
    // 0x1013 is bit 3 of port 1, mask 0x08; a set direction bit means input.
    EXPECT_EQ(configure_io_expander(0x1013, "in", 0), 0);
    EXPECT_EQ(seg()->pins.dir[1], 0x08);
    EXPECT_NE(configure_io_expander(0x1013, "out", 1), 0);
    EXPECT_EQ(seg()->pins.dir[1], 0x00);
    EXPECT_EQ(seg()->pins.out[1], 0x08);
    EXPECT_NE(configure_io_expander(0x1013, "out", 0x100), 0);  // low byte 0: low
    EXPECT_EQ(seg()->pins.out[1], 0x00);
    EXPECT_THAT(model::exchanges(), IsEmpty());
}

TEST_F(PinTest, InitWritesOutputsBeforeDirections) {
    pinctl::PinStateArea& p = seg()->pins;
    // The initializer order is directions, inputs, outputs. Both output pairs must go out before
    // the first direction pair, or a pin turned into an output could briefly drive an old level.
    p = {{5, 6, 7, 8}, {0, 0, 0, 0}, {1, 2, 3, 4}};
    EXPECT_EQ(pinctl_init(), 0);
    EXPECT_THAT(model::exchanges(), ElementsAre(W(0x20, {2, 1, 2}), W(0x21, {2, 3, 4}),
                                                W(0x20, {6, 5, 6}), W(0x21, {6, 7, 8})));
    EXPECT_EQ(model::directions(0x21), (std::array<uint8_t, 2>{7, 8}));
}
