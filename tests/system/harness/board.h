// Fixture of the tests on the simulated board: boardsim (and on VORN the
// gateway vorn_module) in a root with its EEPROM image, the board's control
// commands, and a datagram client on /tmp/ZelvClnt that speaks the module
// frame protocol to the endpoint /tmp/ZelvSrvr.
//
//   class GatewayTest : public systest::BoardTest {};
//   TEST_F(GatewayTest, Answers) {
//       startBoard("VORN");
//       plug(3, "VA-EDFA17");
//       startGateway();
//       auto answer = exchange(3, 2, kMsgCmdGet);
//       ...
//   }
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "testsupport/temp_root.h"

namespace systest {

// A module frame as it crossed a process boundary.
struct Frame {
    uint16_t address = 0;
    uint16_t sequence = 0;
    uint16_t type = 0;
    uint16_t opcode = 0;
    uint16_t command = 0;
    std::vector<uint8_t> payload;
    bool checksumOk = false;

    int slot() const { return address >> 8 & 15; }
    int kind() const { return address >> 1 & 15; }
    // The payload up to its first zero byte.
    std::string text() const;
};

// Parses wire bytes (length word first); nullopt when they hold no frame.
std::optional<Frame> parseFrame(const std::vector<uint8_t>& bytes);
// Wire bytes of a command frame.
std::vector<uint8_t> commandFrame(uint16_t address, uint16_t opcode, uint16_t command,
                                  const std::vector<uint8_t>& payload, uint16_t sequence = 1);

class BoardTest : public SystemTest {
   protected:
    void TearDown() override;

    // Writes the EEPROM image of the system type (identity system type 16
    // on VORN, so that the gateway passes writes on to the bus), copies it
    // into the shared image and starts boardsim; returns once its control
    // socket answers.
    Proc& startBoard(const std::string& type = "VORN");
    // Starts vorn_module and waits until it serves /tmp/ZelvSrvr.
    Proc& startGateway();

    // One control command; its answer ("OK ..." / "ERR ..."). A board that
    // cannot be reached fails the test.
    std::string ctl(const std::string& command);
    // The command must answer OK.
    void ctlOk(const std::string& command);
    void plug(int slot, const std::string& model, int width = 1);
    void pull(int slot);
    void setValue(int slot, int opcode, const std::string& text);
    std::string value(int slot, int opcode);
    void fault(int slot, const std::string& name);
    void delay(int slot, int ms);
    // The frames the module of a slot received, oldest first.
    std::vector<Frame> frames(int slot);
    void clearFrames(int slot);
    // Input level of an expander pin code (pinctl/pin_table.h) as the
    // gateway reads it from bus 0; -1 when unread.
    int pin(int code);

    // The line-card daemon's address word for a slot: the slot in the hub
    // id and slot fields, channel 7.
    static uint16_t lcAddress(int slot) { return uint16_t(slot << 12 | slot << 8 | 0x00E0); }
    // Sends one frame from /tmp/ZelvClnt to /tmp/ZelvSrvr and waits for one
    // answer datagram; nullopt when none came in time.
    std::optional<Frame> exchangeRaw(const std::vector<uint8_t>& frame, Ms timeout = 500ms);
    std::optional<Frame> exchange(int slot, uint16_t opcode, uint16_t command,
                                  const std::vector<uint8_t>& payload = {}, Ms timeout = 500ms);

   private:
    std::string type_;
    int client_ = -1;
};

// ZELV_ROOT naming a root in this process for the life of the guard, so
// that the test reaches the simulated devices as the programs do.
using InRoot = testsupport::RootEnv;

// Bytes of a text with its terminating zero.
std::vector<uint8_t> textBytes(const std::string& s);

}  // namespace systest
