/*
 * Replaces the link below the gateway with two functions, one for sending and one for receiving,
 * that meet in a shared queue. A command sent on the module bus is recorded and handed to the
 * test's module; its answer waits in the queue until a receive step finds it due. The environment
 * builds the simulated hardware and installs these routes once per program, while the fixture
 * resets the shared state around each test. That state is global and outlives a single test.
 */
#include "gateway_fixture.h"

#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>

#include "IO_module/board_signals.h"
#include "IO_module/gateway.h"
#include "IO_module/moddb.h"
#include "IO_module/msg_proc.h"
#include "modmsg/frame_io.h"
#include "modmsg/routes.h"
#include "pinctl/pinctl.h"
#include "platform/clock.h"
#include "platform/i2c_expander_model.h"
#include "platform/sysfs.h"

namespace gwtest {

namespace {

struct Sent {
    int channel;
    _MsgBuf f;
};
// Guards the recorded frames, the queued answers, the module and the answer delay.
std::mutex gLinkLock;
std::vector<Sent> gSent;
// Module answers and the steady-clock time from which each is readable.
struct BusAnswer {
    _MsgBuf f;
    int64_t readyMs;
};
std::deque<BusAnswer> gBusAnswers;
Module gModule;
int64_t gAnswerDelayMs = 0;

int fakeSend(_MsgBuf* f, uint16_t count, int* sent) {
    *sent = count;
    const int ch = f->address().channel();
    std::optional<_MsgBuf> a;
    Module m;
    {
        std::lock_guard<std::mutex> lock(gLinkLock);
        gSent.push_back({ch, *f});
        // The module is copied under the lock and called after its release. It may call fixture
        // methods such as leaveOnBus(), which take the same non-recursive mutex and would
        // deadlock.
        m = gModule;
    }
    if (ch == kMsgChanBus && f->type() == kMsgTypeCommand && m) a = m(*f);
    if (a) {
        // A module leaves the command's sequence in its answer.
        a->setSequence(f->sequence());
        // Sealed only after the sequence is in place, so that the seal matches the final bytes.
        msgSealFrame(*a);
        std::lock_guard<std::mutex> lock(gLinkLock);
        gBusAnswers.push_back({*a, plat::monotonicMs() + gAnswerDelayMs});
    }
    return kMsgOk;
}

int fakeRecv(int channel, uint8_t* dst, uint16_t limit, int* count) {
    *count = 0;
    if (channel != kMsgChanBus) return kMsgNoData;
    // A receive step on the bus takes a millisecond of a test's fake clock
    // (the real clock does not notice).
    plat::FakeClock::advanceMs(1);
    std::lock_guard<std::mutex> lock(gLinkLock);
    // Only the front of the queue is examined, so answers leave in the order they were queued: a
    // front that is not due yet holds back those behind it, even if they are ready.
    if (gBusAnswers.empty() || plat::monotonicMs() < gBusAnswers.front().readyMs) return kMsgNoData;
    const _MsgBuf a = gBusAnswers.front().f;
    gBusAnswers.pop_front();
    // A frame longer than the limit is cut; it has already left the queue, so the rest is lost.
    const size_t n = std::min<size_t>(a.wireSize(), limit);
    std::memcpy(dst, a.bytes(), n);
    *count = int(n);
    return kMsgOk;
}

// Sets up the gateway's part on the EEPROM root of lib/device's test
// environment, which is set up before it and removed after it.
class GatewayEnv : public ::testing::Environment {
   public:
    void SetUp() override {
        ASSERT_FALSE(root().empty());
        for (const char* dir : {"/tmp", "/var/run"}) {
            std::error_code ec;
            std::filesystem::create_directories(root() + dir, ec);
            ASSERT_FALSE(ec) << dir << ": " << ec.message();
        }
        // The GPIO tree and the expanders are created before gpioInit(), so that it finds the
        // simulated hardware.
        ASSERT_TRUE(plat::gpioSimTreeCreate());
        ASSERT_TRUE(plat::expander_model::create());
        ASSERT_EQ(gpioInit(), 0);
        MsgRoutes r;
        r.sendBlock = fakeSend;
        r.recvBlock = fakeRecv;
        r.checkAndParse = msg_checkAndParse;
        r.hubId = readHubId;
        msg_setRoutes(r);
    }
};

// Runs during static initialisation, before main. GoogleTest sets environments up in the order of
// registration and tears them down in reverse, so the EEPROM root has to be registered first.
// GoogleTest owns and deletes the GatewayEnv.
const bool gRegistered = [] {
    devtest::registerEnvironment();
    ::testing::AddGlobalTestEnvironment(new GatewayEnv);
    return true;
}();

}  // namespace

_MsgBuf frame(uint16_t opcode, uint16_t command, MsgAddress addr,
              const std::vector<uint8_t>& payload, uint16_t type) {
    _MsgBuf f{};
    msgComposeFrame(f, addr, 7, type, opcode, command, payload.data(), payload.size());
    return f;
}

_MsgBuf request(uint16_t opcode, uint16_t command, int slot, int kind,
                const std::vector<uint8_t>& payload) {
    return frame(opcode, command, MsgAddress::make(1, slot, kMsgChanEndpoint, kind), payload);
}

_MsgBuf answer(uint16_t opcode, uint16_t command, const std::vector<uint8_t>& payload) {
    return frame(opcode, command, MsgAddress::make(1, 0, kMsgChanBus, kMsgKindStored), payload,
                 kMsgTypeResponse);
}

// The terminating zero, when asked for, counts as part of the payload length.
std::vector<uint8_t> text(const std::string& s, bool zero) {
    std::vector<uint8_t> v(s.begin(), s.end());
    if (zero) v.push_back(0);
    return v;
}

void GatewayTest::SetUp() {
    msg_I2C1_Init();
    mod_InitDatabase();
    system_type = kSystemTypeHub;
    alarm_transit = 0;
    for (int i = 0; i < kModuleSlots; ++i) setPresent(i, false);
    setModule(nullptr);
    clearSent();
}

// Removes the module first, then the delay and any unread answers, which would otherwise be
// received by the next test.
void GatewayTest::TearDown() {
    setModule(nullptr);
    setAnswerDelay(0);
    dropBusAnswers();
}

// Works on its own copy of the frame, so the caller's stays as it was built.
int GatewayTest::dispatch(_MsgBuf f) {
    int rc = msg_checkAndParse(&f);
    if (rc != kMsgOk) msg_sendAckNak(&f, kMsgCmdNak);
    return rc;
}

std::vector<_MsgBuf> GatewayTest::sentOn(int channel) const {
    std::lock_guard<std::mutex> lock(gLinkLock);
    std::vector<_MsgBuf> v;
    for (const Sent& s : gSent)
        if (s.channel == channel) v.push_back(s.f);
    return v;
}

void GatewayTest::clearSent() {
    std::lock_guard<std::mutex> lock(gLinkLock);
    gSent.clear();
}

_MsgBuf GatewayTest::reply() const {
    auto v = sentOn(kMsgChanEndpoint);
    EXPECT_EQ(v.size(), 1u);
    // The failed expectation does not end the test, so an empty list yields a zeroed frame instead
    // of reading past the vector.
    return v.empty() ? _MsgBuf{} : v.back();
}

// Takes the payload by its length, so a terminating zero in it stays in the string.
std::string GatewayTest::replyText() const {
    _MsgBuf r = reply();
    return std::string(reinterpret_cast<const char*>(r.payload), r.payloadLength());
}

void GatewayTest::setModule(Module m) {
    std::lock_guard<std::mutex> lock(gLinkLock);
    gModule = std::move(m);
}

void GatewayTest::setAnswerDelay(int64_t ms) {
    std::lock_guard<std::mutex> lock(gLinkLock);
    gAnswerDelayMs = ms;
}

void GatewayTest::dropBusAnswers() {
    std::lock_guard<std::mutex> lock(gLinkLock);
    gBusAnswers.clear();
}

// Queued as given, without sealing, so the frame must be complete.
void GatewayTest::leaveOnBus(const _MsgBuf& f, int64_t readyMs) {
    std::lock_guard<std::mutex> lock(gLinkLock);
    gBusAnswers.push_back({f, readyMs});
}

void GatewayTest::setPresent(int index, bool present) {
    static constexpr int kPins[] = {0x1000, 0x1001, 0x1002, 0x1003, 0x1004,
                                    0x1005, 0x1011, 0x1010, 0x1007, 0x1006};
    const int pin = kPins[index];
    ASSERT_TRUE(plat::expander_model::setInputPin(0x20, (pin >> 4) & 1, pin & 15, !present));
    read_IO_expander_status();
}

}  // namespace gwtest
