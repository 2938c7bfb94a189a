// Fixture of the tests on the gateway vorn_module and its front panel: the
// simulated board with the gateway (skipped when it is not built), reads
// at its endpoint, and the panel as the board decodes it (display rows,
// LED colours, report-port frames).
//
//   class PanelTest : public systest::GatewayTest {};
//   TEST_F(PanelTest, Greets) {
//       startBoard("VORN");
//       startGateway();
//       EXPECT_TRUE(waitUntil([&] { return row(0) == "ZelVanta Communications"; }));
//   }
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board.h"

namespace systest {

// A frame of the report port as the board recorded it.
struct Report {
    long long ms = 0;  // arrival, from the board's start
    Frame frame;
};

class GatewayTest : public BoardTest {
   protected:
    void SetUp() override;  // skips the test when vorn_module is not built

    // A read answered at the endpoint, as text; "" for none or a NAK.
    std::string read(int slot, uint16_t opcode);
    // The display's row (0 or 1) as the board decodes it, trailing blanks cut.
    std::string row(int r);
    // The LED's colour history, oldest first, blank-separated.
    std::string ledHistory();
    // The frames of the report port, oldest first.
    std::vector<Report> reports();
};

}  // namespace systest
