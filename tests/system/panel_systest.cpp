// The gateway's front panel on the simulated board: the LED at boot and
// with a pulled power supply, the greeting and the menus driven by keys,
// and the unit's values read at the endpoint.
#include <unistd.h>

#include <string>

#include "board.h"
#include "modmsg/frame.h"

namespace systest {
namespace {

class PanelSystemTest : public BoardTest {
   protected:
    void SetUp() override {
        BoardTest::SetUp();
        if (::access(program("board/p1010/board/vorn_module").c_str(), X_OK) != 0)
            GTEST_SKIP() << "vorn_module is not built";
    }
    std::string read(int slot, uint16_t opcode) {
        auto a = exchange(slot, opcode, kMsgCmdGet);
        if (!a || a->command == kMsgCmdNak) return "";
        return std::string(a->payload.begin(), a->payload.end());
    }
    // The display's two rows as the board decodes them (trailing blanks cut).
    std::string row(int r) {
        const std::string a = ctl("panel");
        size_t at = 0;
        for (int i = 0; i <= r; ++i) at = a.find('|', a.find('\n', at) + 1);
        const std::string s = a.substr(at + 1, 24);
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    std::string ledHistory() {
        const std::string a = ctl("led");
        std::string colours;
        size_t at = a.find('\n');
        while (at != std::string::npos) {
            const size_t next = a.find('\n', at + 1);
            const std::string line = a.substr(at + 1, next - at - 1);
            colours += (colours.empty() ? "" : " ") + line.substr(line.find(' ') + 1);
            at = next;
        }
        return colours;
    }
};

TEST_F(PanelSystemTest, BootsRedYellowGreenWithTheGreetingAndAPulledSupplyTurnsItRed) {
    startBoard("VORN");
    startGateway();
    ASSERT_TRUE(
        waitUntil([&] { return row(0) == "ZelVanta Communications" && row(1) == "VORN"; }, 10000ms))
        << ctl("panel");
    EXPECT_EQ(ledHistory(), "red yellow green");

    ctlOk("psu 1 absent");
    EXPECT_TRUE(waitUntil([&] { return read(0, 28) == "Major Normal"; }));
    EXPECT_TRUE(waitUntil([&] { return ctl("led").rfind("OK red", 0) == 0; }));
    // Keys: into the main menu, down to Alarm, select.
    for (const char* k : {"key 4", "key 2", "key 2", "key 2", "key 4"}) ctlOk(k);
    EXPECT_TRUE(waitUntil([&] { return row(0) == "#1 Pwr Sply: Major"; })) << ctl("panel");
    ctlOk("psu 1 present");
    EXPECT_TRUE(waitUntil([&] { return read(0, 28) == "Normal Normal"; }));
    EXPECT_TRUE(waitUntil([&] { return ctl("led").rfind("OK green", 0) == 0; }));
    EXPECT_TRUE(waitUntil([&] { return row(0) == "#1 Pwr Sply: Normal"; }, 4000ms));
}

TEST_F(PanelSystemTest, HotBoardReadsMajorHiHiAndItsAlarmBitClearsOnReset) {
    startBoard("VORN");
    startGateway();
    ctlOk("temp 80000");
    EXPECT_TRUE(waitUntil([&] { return read(0, 25) == "MajorHiHi"; }));
    EXPECT_TRUE(waitUntil([&] { return readFile(path("/tmp/_local_alm_bits")) == "20"; }));
    auto ack = exchange(0, 41, kMsgCmdSet, textBytes("0"));
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->command, kMsgCmdAck);
    EXPECT_TRUE(waitUntil([&] { return readFile(path("/tmp/_local_alm_bits")) == "0"; }));
}

}  // namespace
}  // namespace systest
