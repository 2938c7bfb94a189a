// The menu engine and the display controller, through the real pin layer,
// decoded by the simulated board's display model (an independent decoder):
// rows, cursor, keys and chords, menu walks, cursor moves, the shift
// register, and the line changes kept while the simulated board is away.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "IO_module/board_signals.h"
#include "IO_module/chassis.h"
#include "IO_module/frontpanel.h"
#include "IO_module/identity.h"
#include "IO_module/moddb.h"
#include "IO_module/thresholds.h"
#include "display_model.h"
#include "gateway_fixture.h"
#include "modmsg/timers.h"
#include "pinctl/pinctl.h"
#include "platform/clock.h"
#include "platform/fd.h"
#include "platform/gpio_forward.h"
#include "platform/i2c_expander_model.h"
#include "platform/log.h"
#include "platform/sysfs.h"

using namespace gwtest;
namespace model = plat::expander_model;

namespace {

std::vector<std::pair<int, int>> gChanges;

// The board's end of the forwarded line changes: one listener and one
// connection for the whole program, as the pin layer keeps its connection.
// Every change is taken synchronously after each step of a test.
struct LineFeed {
    plat::Fd listener, conn;
    boardsim::DisplayModel display;
    std::vector<uint8_t> part;
    LineFeed() { back(); }
    // The board goes away: its connection and listener closed, its socket
    // removed, so that the pin layer can reach no board.
    void away() {
        conn.reset();
        listener.reset();
        part.clear();
        ::unlink(path().c_str());
    }
    void back() {
        std::filesystem::create_directories(root() + "/sim");
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path().c_str());
        listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0));
        ::unlink(path().c_str());
        EXPECT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        EXPECT_EQ(::listen(listener.get(), 4), 0);
    }
    static std::string path() { return root() + plat::gpio_forward::kSockPath; }
    void drain() {
        if (!conn && listener)
            conn.reset(::accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK));
        if (!conn) return;
        uint8_t buf[65536];
        for (ssize_t n; (n = ::recv(conn.get(), buf, sizeof buf, 0)) > 0;) {
            part.insert(part.end(), buf, buf + n);
            size_t i = 0;
            for (; i + 4 <= part.size(); i += 4) {
                plat::gpio_forward::Change c;
                std::memcpy(&c, part.data() + i, 4);
                gChanges.push_back({c.gpio, c.level});
                display.line(c.gpio, c.level);
            }
            part.erase(part.begin(), part.begin() + long(i));
        }
    }
};
LineFeed& feed() {
    static LineFeed f;
    return f;
}

void noWait(int) {}

class Menu : public GatewayTest {
   protected:
    void SetUp() override {
        GatewayTest::SetUp();
        std::filesystem::create_directories(
            std::filesystem::path(root() + plat::kHwmonTempPath).parent_path());
        std::ofstream(root() + plat::kHwmonTempPath, std::ios::trunc) << "35000\n";
        drive(0x1012, false);
        drive(0x1013, false);
        drive(0x1014, true);
        drive(0x1015, true);
        drive(0x1114, false);
        drive(0x1115, false);
        feed().display.setPowered(true);
        disp_SetWait(noWait);
        std::memset(get_shm_eepromp(), 0, kIdentityWindow);
        std::memcpy(get_shm_eepromp() + kIdentityModelName, "ZV-VORN:", 8);
        std::memcpy(get_shm_eepromp() + kIdentityThresholds, "-5 0 70 75 2:", 13);
        get_shm_eepromp()[kIdentityRemoteComm] = 2;
        globalvarInit();
        ls_Init();
        // ls_Init starts every other alarm state afresh; the SFP state
        // starts at Normal with the process, and earlier tests changed it.
        sfp_state = 0;
        disp_SetPanelOn(true);
        bt_reset();
        disp_ControlInit();
        disp_MenuInit();
        feed().drain();
        gChanges.clear();
    }
    void TearDown() override {
        disp_SetPanelOn(false);
        disp_SetWait(nullptr);
        GatewayTest::TearDown();
    }
    static void drive(int pin, bool level) {
        const int chip = (pin & 0x100) ? 0x21 : 0x20;
        ASSERT_TRUE(model::setInputPin(chip, (pin >> 4) & 1, pin & 15, level));
        read_IO_expander_status();
    }
    // Buttons as the key byte reads them (bit i = 0 while key i is held).
    static void hold(int byte) {
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(model::setInputPin(0x21, 0, i, (byte >> i) & 1));
    }
    // One click of a key: held over a pass, then released over a pass.
    void click(int key) {
        hold(0x1F & ~(1 << key));
        disp_ScrollAndSelect();
        hold(0x1F);
        disp_ScrollAndSelect();
        feed().drain();
    }
    void keys(const std::string& script) {
        for (char c : script) click(c - '0');
    }
    std::string row(int r) {
        feed().drain();
        std::string s = display.row(r);
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    void pass() {
        disp_ScrollAndSelect();
        feed().drain();
    }
    boardsim::DisplayModel& display = feed().display;
};

TEST_F(Menu, GreetingThenMainMenuWithTheFirstSlot) {
    EXPECT_EQ(row(0), "ZelVanta Communications");
    EXPECT_EQ(row(1), "VORN");
    EXPECT_EQ(display.cursorRow(), 0);
    EXPECT_EQ(std::string(disp_getDisplayBuffer(0)), "ZelVanta Communications");
    keys("4");
    EXPECT_EQ(row(0), "#1 Slot: Empty");
    EXPECT_EQ(row(1), "Setup");
}

TEST_F(Menu, ScriptsOfKeysShowTheirRowsAndCursor) {
    struct Case {
        const char* keys;
        const char* row0;
        const char* row1;
        int cursor;
    };
    // Keys: 0 scroll back, 1 up, 2 down, 3 scroll forward, 4 select.
    const Case cases[] = {
        {"2", "ZelVanta Communications", "VORN", 1},
        {"22", "ZelVanta Communications", "VORN", 1},  // nothing after the last item
        {"24", "#1 Slot: Empty", "Setup", 0},
        {"43", "#2 Slot: Empty", "Setup", 0},
        {"40", "#10 Slot: Empty", "Setup", 0},  // wraps back from 1 to 10
        {"4333333333", "#10 Slot: Empty", "Setup", 0},
        {"43333333333", "#1 Slot: Empty", "Setup", 0},  // and from 10 to 1
        {"422", "Setup", "Status", 1},                  // row 1 scrolls the menu on
        {"4221", "Setup", "Status", 0},
        {"42211", "#1 Slot: Empty", "Setup", 0},  // row 0 scrolls it back
        {"424", "Remote Comm(Way): 2", "Prev Menu", 0},
        {"4243", "Remote Comm(Way): 1", "Prev Menu", 0},
        {"42430", "Remote Comm(Way): 2", "Prev Menu", 0},
        {"4224", "Hub ID: 1", "Remote Comm(Way): 2", 0},
        {"42224", "#1 Pwr Sply: Normal", "Module Temp: Normal", 0},
        {"422243", "#2 Pwr Sply: Normal", "Module Temp: Normal", 0},
        {"4222422", "Module Temp: Normal", "SFP: Normal", 1},
        {"42222", "Alarm", "Chassis", 1},
        {"422224", "Tmp(C): +35.0", "HW Ver: 7", 0},
        {"422224222", "SW Ver: 1.3", "Serial:", 1},
        {"4222242222", "Serial:", "Model: ZV-VORN", 1},
        {"422224222224", "#1 Slot: Empty", "Setup", 0},     // Prev Menu
        {"4222224", "ZelVanta Communications", "VORN", 0},  // main's Prev Menu
        {"4334", "#3 Slot Empty", "", 0},                   // an empty slot chosen
        {"43344", "#3 Slot: Empty", "Setup", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        std::ofstream(root() + plat::kHwmonTempPath, std::ios::trunc) << "35000\n";
        setCommProtoLowLevel("2");
        disp_MenuInit();
        keys(c.keys);
        EXPECT_EQ(row(0), c.row0);
        EXPECT_EQ(row(1), c.row1);
        EXPECT_EQ(display.cursorRow(), c.cursor);
        EXPECT_EQ(disp_CursorRow(), c.cursor);
    }
}

TEST_F(Menu, RestartChordRedrawsOnEveryPassWhileHeld) {
    keys("4");
    hold(0x16);
    const int before = display.clears();
    for (int i = 0; i < 3; ++i) pass();
    EXPECT_EQ(display.clears(), before + 3);
    hold(0x1F);
    pass();
    EXPECT_EQ(row(0), "ZelVanta Communications");
    // Released after a chord: no key event.
    keys("");
    EXPECT_EQ(row(1), "VORN");
}

TEST_F(Menu, AlarmRowsRefreshEveryTwoSecondsWithoutClearing) {
    keys("42224");
    const int clears = display.clears();
    dispRefreshTick = 200;
    drive(0x1012, true);  // supply 0 pulled
    ls_alarm();
    pass();
    EXPECT_EQ(row(0), "#1 Pwr Sply: Major");
    EXPECT_EQ(display.clears(), clears);
    EXPECT_EQ(display.row(0).size(), 24u);
    drive(0x1012, false);
}

// A mirrored module that never answers its display request, refuses it or
// only acknowledges it: asked again once per refresh period, the mirror ends
// after three failed requests with the chooser saying so, and the keys work
// the menu again.
// Each pass of the loop is 100 ms of the fake clock; a request that gets no
// answer holds its pass for the 200 ms wait.
TEST_F(Menu, MirrorOfAModuleThatDoesNotAnswerItsDisplayEnds) {
    struct Case {
        const char* what;
        std::optional<uint16_t> answer;  // none: silence
    };
    const Case cases[] = {
        {"silent", std::nullopt}, {"refusing", kMsgCmdNak}, {"acknowledging only", kMsgCmdAck}};
    FakeClockScope fakeClock;
    setPresent(2, true);
    {
        std::lock_guard<std::mutex> lock(moduleLock);
        module[2].present = 1;
        module[2].type = 12;
        std::snprintf(module[2].name, sizeof module[2].name, "%s", "VA-EDFA17");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setModule([&](const _MsgBuf& cmd) -> std::optional<_MsgBuf> {
            if (cmd.opcode() == 38 && !c.answer) return std::nullopt;
            return answer(cmd.opcode(), c.answer.value_or(kMsgCmdAck), {});
        });
        disp_MenuInit();
        keys("4334");
        ASSERT_EQ(row(0), "#3 Slot Waiting...");
        int held = 0;
        for (int i = 0; i < 50; ++i) {
            plat::FakeClock::advanceMs(100);
            const int64_t at = plat::monotonicMs();
            // Keys too: while a mirror is held back they ask nothing.
            if (i % 10 == 0) {
                click(i % 20 ? 3 : 0);
            } else {
                pass();
            }
            if (plat::monotonicMs() - at >= 200) ++held;
        }
        int asks = 0;
        for (const _MsgBuf& f : sentOn(kMsgChanBus)) asks += f.opcode() == 38;
        EXPECT_EQ(asks, 3);
        EXPECT_EQ(held, c.answer ? 0 : 2);
        EXPECT_EQ(plugin_display, 0);
        EXPECT_EQ(row(0), "#3 Slot Unavailable");
        EXPECT_EQ(row(1), "");
        keys("4");
        EXPECT_EQ(row(0), "#3 Slot: VA-EDFA17");
        EXPECT_EQ(row(1), "Setup");
        clearSent();
    }
}

TEST_F(Menu, NoKeysWhileThePanelIsOff) {
    disp_SetPanelOn(false);
    keys("4");
    EXPECT_EQ(row(0), "ZelVanta Communications");
}

TEST_F(Menu, CursorMovesPastThirtyNineColumnsJumpToTheRowFirst) {
    keys("2");  // cursor on row 1
    feed().drain();
    display.clearTaken();
    disp_CurMove(45);
    feed().drain();
    std::vector<std::pair<char, uint8_t>> expect = {{'C', 0x0C}, {'C', 0xC0}};
    for (int i = 0; i < 5; ++i) expect.push_back({'C', 0x10});
    expect.push_back({'C', 0x0F});
    EXPECT_EQ(display.taken(), expect);
    EXPECT_EQ(display.address(), 0x23);  // 5 left of 0x40
    keys("1");
    feed().drain();
    display.clearTaken();
    disp_CurMove(-3);  // left on row 0: home
    feed().drain();
    std::vector<std::pair<char, uint8_t>> home = {{'C', 0x0C}, {'C', 0x02}, {'C', 0x0F}};
    EXPECT_EQ(display.taken(), home);
    EXPECT_EQ(display.address(), 0);
}

TEST_F(Menu, ShiftRegisterTakesMostSignificantBitFirst) {
    DISP_DATAOUT(0);
    DISP_DISABLE();
    feed().drain();
    gChanges.clear();
    DISP_DATA_OUTBYTE(0xA5);
    feed().drain();
    std::vector<int> bits;
    int data = -1;
    for (auto [gpio, level] : gChanges) {
        if (gpio == 229) data = level;
        if (gpio == 228 && level == 1) bits.push_back(data);
    }
    // Only changes are sent: a data level that repeats keeps its last value.
    EXPECT_EQ(bits, (std::vector<int>{1, 0, 1, 0, 0, 1, 0, 1}));
    EXPECT_EQ(display.shiftRegister(), 0xA5);
    EXPECT_EQ(display.bus(), 0xA5);
}

// While the board cannot be reached the pin layer keeps the line changes and
// tries the board again once a second; each try here is a display command
// that changes nothing shown, and the test polls until the board is reached.
class PanelAway : public Menu {
   protected:
    // Repeats the cursor-on command until done() or the deadline.
    template <class Done>
    void tryUntil(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            disp_Config(0x0F);
            feed().drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    static size_t logged(const std::string& line) {
        std::ifstream in(plat::logFilePath());
        size_t n = 0;
        for (std::string l; std::getline(in, l);)
            if (l.find(line) != std::string::npos) ++n;
        return n;
    }
};

TEST_F(PanelAway, ARedrawMadeWhileTheBoardIsAwayIsShownOnceItIsBack) {
    feed().away();
    keys("4");
    feed().back();
    tryUntil([&] { return row(0) == "#1 Slot: Empty"; });
    EXPECT_EQ(row(0), "#1 Slot: Empty");
    EXPECT_EQ(row(1), "Setup");
    EXPECT_EQ(display.cursorRow(), 0);
}

TEST_F(PanelAway, PastTheBoundTheNewestChangesAreKeptAndTheLossLoggedOnce) {
    const std::string dropped = "oldest line changes dropped";
    const size_t before = logged(dropped);
    disp_Config(0x0F);  // the data line ends high
    feed().drain();
    gChanges.clear();
    disp_Config(0x0F);  // one try's changes, from the same lines
    feed().drain();
    const size_t oneTry = gChanges.size();
    ASSERT_GT(oneTry, 0u);
    feed().away();
    gChanges.clear();
    // The data line alone shifts nothing into the display; it ends high again.
    const size_t toggles = plat::gpio_forward::kKept + 4;
    for (size_t i = 0; i < toggles; ++i) DISP_DATAOUT(i % 2);
    feed().back();
    tryUntil([] { return !gChanges.empty(); });
    // The first send after the board is back is the whole ring, then what
    // the try has written since, up to its last change.
    EXPECT_GE(gChanges.size(), plat::gpio_forward::kKept);
    EXPECT_LE(gChanges.size(), plat::gpio_forward::kKept + oneTry);
    ASSERT_FALSE(gChanges.empty());
    EXPECT_EQ(gChanges.back(), std::make_pair(235, 0));
    EXPECT_EQ(logged(dropped), before + 1);
    keys("4");
    EXPECT_EQ(row(0), "#1 Slot: Empty");
}

}  // namespace
