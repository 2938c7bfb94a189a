// The gateway's front panel on the simulated board, driven through the
// board's control client: the LED at boot and with a pulled power supply,
// a walk through every menu by keys, the Setup scroll that starts the
// report channel, the alarm rows' refresh, the mirror of a module's
// display, the unit's identity answers and its values at the endpoint.
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gateway.h"
#include "modmsg/frame.h"
#include "platform/fd.h"
#include "platform/gpio_forward.h"

namespace systest {
namespace {

constexpr size_t kRemoteCommByte = 144;  // of the EEPROM file

class PanelSystemTest : public GatewayTest {
   protected:
    // Boots the board and the gateway until the greeting shows.
    Proc* gateway = nullptr;
    void boot() {
        startBoard("VORN");
        gateway = &startGateway();
        ASSERT_TRUE(waitUntil(
            [&] { return row(0) == "ZelVanta Communications" && row(1) == "VORN"; }, 10000ms))
            << ctl("panel");
    }
    // Clicks each key of the script ("0"-"4"; "R" the restart chord 0+3).
    void keys(const std::string& script) {
        for (char c : script) ctlOk(c == 'R' ? "chord 0+3" : "key " + std::string(1, c));
    }
    bool rowsAre(const std::string& r0, const std::string& r1, Ms wait = 3000ms) {
        return waitUntil([&] { return row(0) == r0 && row(1) == r1; }, wait);
    }
    int clears() {
        const std::string a = ctl("panel");
        const size_t at = a.find(" clears ");
        return at == std::string::npos ? -1 : std::stoi(a.substr(at + 8));
    }
    std::string eepromFile() { return readFile(eepromWindow()); }
    // The LED history from the gateway's LED test on: the levels the pin
    // table sets before it show first when the start is slow.
    std::string ledFromTest() {
        const std::string h = ledHistory();
        const size_t at = h.find("red");
        return at == std::string::npos ? h : h.substr(at);
    }
};

TEST_F(PanelSystemTest, BootsRedYellowGreenWithTheGreetingAndAPulledSupplyTurnsItRed) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "the LED's history at power-up depends on how soon the gateway's first "
                        "writes follow the board's start, which the sanitizer slows down";
    boot();
    EXPECT_EQ(ledFromTest(), "red yellow green") << ledHistory();

    ctlOk("psu 1 absent");
    EXPECT_TRUE(waitUntil([&] { return read(0, 28) == "Major Normal"; }));
    EXPECT_TRUE(waitUntil([&] { return ctl("led").rfind("OK red", 0) == 0; }));
    // Keys: into the main menu, down to Alarm, select.
    keys("42224");
    EXPECT_TRUE(waitUntil([&] { return row(0) == "#1 Pwr Sply: Major"; })) << ctl("panel");
    // The alarm rows are refreshed every 2 s in place, without a clear (the
    // deadline leaves room for a loaded host).
    const int before = clears();
    ctlOk("psu 1 present");
    EXPECT_TRUE(waitUntil([&] { return read(0, 28) == "Normal Normal"; }));
    EXPECT_TRUE(waitUntil([&] { return ctl("led").rfind("OK green", 0) == 0; }));
    EXPECT_TRUE(waitUntil([&] { return row(0) == "#1 Pwr Sply: Normal"; }, 4000ms));
    EXPECT_EQ(clears(), before);
    // After the boot's red, yellow, green, only the supply's red came and went.
    EXPECT_EQ(ledFromTest(), "red yellow green red green") << ledHistory();
}

TEST_F(PanelSystemTest, KeysWalkEveryMenu) {
    startBoard("VORN");
    plug(3, "VA-EDFA17");
    startGateway();
    ASSERT_TRUE(rowsAre("ZelVanta Communications", "VORN", 10000ms)) << ctl("panel");
    ASSERT_TRUE(waitUntil([&] { return read(3, 5) == "VA-EDFA17"; }));
    struct Step {
        const char* keys;
        const char* row0;
        const char* row1;
    };
    // Keys: 0 scroll back, 1 up, 2 down, 3 scroll forward, 4 select; R the
    // restart chord (0+3).
    const Step steps[] = {
        {"2", "ZelVanta Communications", "VORN"},
        {"4", "#1 Slot: Empty", "Setup"},
        {"3", "#2 Slot: Empty", "Setup"},
        {"3", "#3 Slot: VA-EDFA17", "Setup"},
        {"000", "#10 Slot: Empty", "Setup"},  // wraps back from 1 to 10
        {"3", "#1 Slot: Empty", "Setup"},     // and from 10 to 1
        {"24", "Remote Comm(Way): 2", "Prev Menu"},
        {"24", "#1 Slot: Empty", "Setup"},
        {"224", "Hub ID: 1", "Remote Comm(Way): 2"},
        {"R", "ZelVanta Communications", "VORN"},
        {"42224", "#1 Pwr Sply: Normal", "Module Temp: Normal"},
        {"3", "#2 Pwr Sply: Normal", "Module Temp: Normal"},
        {"22", "Module Temp: Normal", "SFP: Normal"},
        {"2", "SFP: Normal", "Prev Menu"},
        {"4", "#1 Slot: Empty", "Setup"},
        {"22224", "Tmp(C): +35.0", "HW Ver: 1"},
        {"222", "SW Ver: 1.3", "Serial: SIM0000001"},
        {"22", "Model: ZV-VORN", "Prev Menu"},
        {"4", "#1 Slot: Empty", "Setup"},
        {"22222", "Chassis", "Prev Menu"},
        {"4", "ZelVanta Communications", "VORN"},  // main's Prev Menu
        {"43334", "#4 Slot Empty", ""},            // an empty slot chosen
        {"R", "ZelVanta Communications", "VORN"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.keys);
        keys(s.keys);
        EXPECT_TRUE(rowsAre(s.row0, s.row1)) << ctl("panel");
    }
}

TEST_F(PanelSystemTest, SelectedSlotMirrorsItsModuleUntilItEndsOrIsPulled) {
    startBoard("VORN");
    plug(3, "VA-EDFA17");
    // Two rows of 24: the first of 23 and the blank between the words.
    ctlOk("display 3 Amplifier Gain: 17.0 dB Output: 17.2 dBm");
    startGateway();
    ASSERT_TRUE(rowsAre("ZelVanta Communications", "VORN", 10000ms)) << ctl("panel");
    ASSERT_TRUE(waitUntil([&] { return read(3, 5) == "VA-EDFA17"; }));
    keys("4334");
    EXPECT_TRUE(rowsAre("Amplifier Gain: 17.0 dB", "Output: 17.2 dBm")) << ctl("panel");
    // No key leaves the mirror.
    keys("40");
    EXPECT_TRUE(rowsAre("Amplifier Gain: 17.0 dB", "Output: 17.2 dBm")) << ctl("panel");
    // The keys 1+2 held show the mirrored slot for as long as they are held.
    std::thread chord([&] { ctlOk("chord 1+2 200"); });
    EXPECT_TRUE(waitUntil([&] { return row(0) == "Current Slot: 3"; })) << ctl("panel");
    chord.join();
    EXPECT_TRUE(rowsAre("Amplifier Gain: 17.0 dB", "Output: 17.2 dBm")) << ctl("panel");
    // The module's display says it has ended: the main menu comes back.
    ctlOk("display 3 end");
    EXPECT_TRUE(rowsAre("#1 Slot: Empty", "Setup", 8000ms)) << ctl("panel");
    // Chosen again, then pulled: the main menu comes back too.
    ctlOk("display 3 Amplifier Gain: 17.0 dB Output: 17.2 dBm");
    keys("334");
    EXPECT_TRUE(rowsAre("Amplifier Gain: 17.0 dB", "Output: 17.2 dBm")) << ctl("panel");
    pull(3);
    EXPECT_TRUE(rowsAre("#1 Slot: Empty", "Setup", 8000ms)) << ctl("panel");
}

TEST_F(PanelSystemTest, SetupScrollStoresOneWayModeAndStartsTheReports) {
    boot();
    EXPECT_EQ(eepromFile()[kRemoteCommByte], 2);
    // In two-way mode the report port stays silent.
    EXPECT_FALSE(waitUntil([&] { return !reports().empty(); }, 1500ms)) << ctl("reports");
    keys("424");
    ASSERT_TRUE(rowsAre("Remote Comm(Way): 2", "Prev Menu")) << ctl("panel");
    keys("3");
    EXPECT_TRUE(rowsAre("Remote Comm(Way): 1", "Prev Menu")) << ctl("panel");
    EXPECT_TRUE(waitUntil([&] { return eepromFile()[kRemoteCommByte] == 1; }));
    // The five lists 0.5 s apart, then the value lists.
    ASSERT_TRUE(waitUntil([&] { return reports().size() >= 6; }, 8000ms)) << ctl("reports");
    std::vector<Report> got = reports();
    std::vector<uint16_t> ops;
    for (size_t i = 0; i < 6; ++i) ops.push_back(got[i].frame.opcode);
    EXPECT_EQ(ops, (std::vector<uint16_t>{37, 1, 5, 3, 4, 46})) << ctl("reports");
    // At least 0.5 s apart (later when the loop is held up).
    for (size_t i = 1; i < 5; ++i)
        EXPECT_GE(got[i].ms - got[i - 1].ms, 450) << "gap before list " << i;
    const std::vector<uint8_t> head = {0, 0, 16, ' ', 'V', 'O', 'R', 'N'};
    ASSERT_GE(got[0].frame.payload.size(), 1 + head.size());
    EXPECT_EQ(std::vector<uint8_t>(got[0].frame.payload.begin() + 1,
                                   got[0].frame.payload.begin() + 1 + long(head.size())),
              head);
    EXPECT_EQ(got[5].frame.command, kMsgCmdGet);
    EXPECT_TRUE(got[0].frame.checksumOk);

    // Back to two-way: byte 144 reads 2 and nothing more is sent.
    keys("0");
    EXPECT_TRUE(rowsAre("Remote Comm(Way): 2", "Prev Menu")) << ctl("panel");
    EXPECT_TRUE(waitUntil([&] { return eepromFile()[kRemoteCommByte] == 2; }));
    ctlOk("reports clear");
    EXPECT_FALSE(waitUntil([&] { return !reports().empty(); }, 6000ms)) << ctl("reports");
}

TEST_F(PanelSystemTest, HotBoardReadsMajorHiHiAndItsAlarmBitClearsOnReset) {
    boot();
    ctlOk("temp 80000");
    EXPECT_TRUE(waitUntil([&] { return read(0, 25) == "MajorHiHi"; }));
    EXPECT_TRUE(waitUntil([&] { return readFile(path("/tmp/_local_alm_bits")) == "20"; }));
    auto ack = exchange(0, 41, kMsgCmdSet, textBytes("0"));
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->command, kMsgCmdAck);
    EXPECT_TRUE(waitUntil([&] { return readFile(path("/tmp/_local_alm_bits")) == "0"; }));
}

// The unit's identity: raw window reads and writes (opcode 7) and the model
// name cut at its ':', taken at start (not refreshed by a write).
// Each client of the line-change socket has its own cut record: a client
// that sent half a record and waits leaves the gateway's records whole, and
// its display shows the greeting.
TEST_F(PanelSystemTest, HalfARecordOfAnotherLineClientLeavesTheDisplayWhole) {
    startBoard("VORN");
    const std::string path = root() + plat::gpio_forward::kSockPath;
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof sa.sun_path);
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    plat::Fd other(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(other);
    ASSERT_EQ(::connect(other.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0)
        << std::strerror(errno);
    const uint8_t half[sizeof(plat::gpio_forward::Change) / 2] = {0xE4, 0x00};
    ASSERT_EQ(::send(other.get(), half, sizeof half, MSG_NOSIGNAL), ssize_t(sizeof half));
    startGateway();
    EXPECT_TRUE(
        waitUntil([&] { return row(0) == "ZelVanta Communications" && row(1) == "VORN"; }, 10000ms))
        << ctl("panel");
}

TEST_F(PanelSystemTest, IdentityWindowAndModelName) {
    boot();
    EXPECT_EQ(read(0, 5), "ZV-VORN");
    std::vector<uint8_t> write = textBytes("000a0007ABC:XYZ");
    write.pop_back();
    auto ack = exchange(0, 7, kMsgCmdSet, write);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->command, kMsgCmdAck);
    EXPECT_EQ(eepromFile().substr(10, 7), "ABC:XYZ");
    EXPECT_EQ(read(0, 5), "ZV-VORN");

    std::vector<uint8_t> ask = textBytes("00100010");
    ask.pop_back();
    auto bytes = exchange(0, 7, kMsgCmdGet, ask);
    ASSERT_TRUE(bytes);
    ASSERT_NE(bytes->command, kMsgCmdNak);
    EXPECT_EQ(std::string(bytes->payload.begin(), bytes->payload.end()),
              eepromFile().substr(16, 16));

    // Started again, the gateway reads the new name.
    stop(*gateway);
    startGateway();
    EXPECT_TRUE(waitUntil([&] { return read(0, 5) == "ABC"; }));
}

}  // namespace
}  // namespace systest
