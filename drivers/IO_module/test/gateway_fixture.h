// Test support of the gateway's request handling: a root with the simulated
// expanders, GPIO tree and EEPROM window, and a fake link in place of the
// channel drivers: frames sent are recorded, and commands sent on the module
// bus are answered by a test-given module. Each receive step on the bus
// advances a test's fake clock by 1 ms.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "eeprom_env.h"
#include "modmsg/frame.h"
#include "platform/clock.h"

namespace gwtest {

// The root of this test program and its removal in a test's child process:
// lib/device's EEPROM test root.
using devtest::removeRoot;
using devtest::root;

// A frame as the tests build and read it.
_MsgBuf frame(uint16_t opcode, uint16_t command, MsgAddress addr,
              const std::vector<uint8_t>& payload = {}, uint16_t type = kMsgTypeCommand);
// A request of the line-card daemon on the endpoint: hub id 1, channel 7.
_MsgBuf request(uint16_t opcode, uint16_t command, int slot, int kind = kMsgKindSingle,
                const std::vector<uint8_t>& payload = {});
// A module's answer to the gateway (kind 3, response).
_MsgBuf answer(uint16_t opcode, uint16_t command, const std::vector<uint8_t>& payload);
std::vector<uint8_t> text(const std::string& s, bool zero = true);

// The fake clock for the life of the scope, also when the test stops early.
struct FakeClockScope {
    FakeClockScope() { plat::FakeClock::install(); }
    ~FakeClockScope() { plat::FakeClock::uninstall(); }
    FakeClockScope(const FakeClockScope&) = delete;
    FakeClockScope& operator=(const FakeClockScope&) = delete;
};

// The module behind the fake bus: given the command the gateway sent, the
// answer it makes readable (none: silence), which carries the command's
// sequence as a module's answer does.
using Module = std::function<std::optional<_MsgBuf>(const _MsgBuf& command)>;

class GatewayTest : public ::testing::Test {
   protected:
    void SetUp() override;
    void TearDown() override;

    // Dispatches a checked frame as the receive step does; a nonzero result
    // is answered NAK as the receive step would.
    int dispatch(_MsgBuf f);

    // Frames sent on each channel since the test began (or clearSent()).
    std::vector<_MsgBuf> sentOn(int channel) const;
    void clearSent();
    // The one reply on the endpoint; fails the test when there is not
    // exactly one.
    _MsgBuf reply() const;
    std::string replyText() const;  // payload of reply() as text

    void setModule(Module m);
    // The module's answers become readable that long after the command, on
    // the steady clock (plat::clock(), a test's fake one included).
    void setAnswerDelay(int64_t ms);
    // Forgets the answers not read yet.
    void dropBusAnswers();
    // A frame left readable on the bus before the next command's answer
    // (a late answer of an earlier command), from ms on the steady clock;
    // it keeps the sequence it was built with.
    void leaveOnBus(const _MsgBuf& f, int64_t readyMs);
    // Plugs (presence pin low) or pulls a slot index 0-9 and refreshes the
    // shadows.
    void setPresent(int index, bool present);
};

}  // namespace gwtest
