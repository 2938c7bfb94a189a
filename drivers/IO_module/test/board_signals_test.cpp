// Board signals with their sense, and the local alarm bits file.
#include "IO_module/board_signals.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "gateway_fixture.h"
#include "pinctl/pinctl.h"
#include "platform/i2c_expander_model.h"

using namespace gwtest;
namespace model = plat::expander_model;

namespace {

class BoardSignals : public GatewayTest {
   protected:
    // Drives an expander input pin from outside and refreshes the shadows.
    static void drive(int pin, bool level) {
        const int chip = (pin & 0x100) ? 0x21 : 0x20;
        // A failed assertion leaves only this helper, before the shadows are refreshed; the
        // calling test runs on.
        ASSERT_TRUE(model::setInputPin(chip, (pin >> 4) & 1, pin & 15, level));
        read_IO_expander_status();
    }
};

TEST_F(BoardSignals, ButtonsReadLowActive) {
    for (int b = 0; b < 5; ++b) drive(0x1100 + b, true);
    EXPECT_EQ(BT_INBYTE(), 0x1F);
    drive(0x1101, false);
    drive(0x1103, false);
    EXPECT_EQ(BT_INBYTE(), 0x15);
    drive(0x1101, true);
    drive(0x1103, true);
}

TEST_F(BoardSignals, PresencePinsOfTheSlots) {
    // Listed by slot index, and not in pin order: the last four slots swap places within their
    // pairs. A low pin means present.
    const int pins[] = {0x1000, 0x1001, 0x1002, 0x1003, 0x1004,
                        0x1005, 0x1011, 0x1010, 0x1007, 0x1006};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        drive(pins[i], false);
        EXPECT_EQ(PRESENCE_GETVAL(i), 1);
        drive(pins[i], true);
        EXPECT_EQ(PRESENCE_GETVAL(i), 0);
    }
    // An index outside 0 to 9 reads as absent.
    EXPECT_EQ(PRESENCE_GETVAL(10), 0);
    EXPECT_EQ(PRESENCE_GETVAL(-1), 0);
}

TEST_F(BoardSignals, SfpQuestionsHaveFixedAnswersInOneWayMode) {
    drive(0x1115, true);  // SFP 1 absent
    vrn_remote_comm = 2;
    EXPECT_EQ(isSFPPresent(1), 0);
    vrn_remote_comm = 1;
    // The pin is still high, as it was for the 0 in mode 2, so the 1 here cannot come from the
    // pin.
    EXPECT_EQ(isSFPPresent(1), 1);
    EXPECT_EQ(isSFPAlarm(1), 0);
    vrn_remote_comm = 2;
    EXPECT_EQ(isSFPPresent(2), 0);
}

TEST_F(BoardSignals, YellowAfterGreenWritesTheExpanderOnce) {
    LED_SYS_GREEN();
    // Drops the exchanges made by the green step, so that only those of the yellow one are
    // counted.
    model::clearExchanges();
    LED_SYS_YELLOW();
    int writes = 0;
    for (const model::Exchange& e : model::exchanges())
        if (e.addr == 0x21 && !e.read) ++writes;
    EXPECT_EQ(writes, 1);
    auto out = model::outputs(0x21);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ((*out)[0] & 0x60, 0x60);  // 0x1105 and 0x1106 high
}

// Tests compare the file's text and its inode: the text shows what was written, the inode whether
// the file was replaced. A missing file reads as an empty text and inode 0, and lstat looks at a
// link itself, not at its target.
class AlarmBitsFile : public GatewayTest {
   protected:
    std::string path() const { return root() + kLocalAlarmBitsPath; }
    std::string content() const {
        std::ifstream in(path());
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    ino_t inode() const {
        struct stat st {};
        return lstat(path().c_str(), &st) == 0 ? st.st_ino : 0;
    }
};

TEST_F(AlarmBitsFile, WrittenOnEveryChangeOnlyAndReplacedWhole) {
    alarm_transit = 0x220;
    set_uP_ALM(0);
    // The bits are written as hexadecimal digits without a prefix.
    EXPECT_EQ(content(), "220");
    const ino_t first = inode();

    // Unchanged: not written again.
    set_uP_ALM(0);
    EXPECT_EQ(inode(), first);

    // A clear is a change too.
    alarm_transit = 0;
    set_uP_ALM(0);
    EXPECT_EQ(content(), "0");
    // The new file is created while the old one still holds its inode, so the two numbers must
    // differ.
    EXPECT_NE(inode(), first) << "a new file renamed over the old one";
}

TEST_F(AlarmBitsFile, ClearAlarmRequestOfTheUnitClearsTheFile) {
    alarm_transit = 0x20;
    set_uP_ALM(0);
    ASSERT_EQ(content(), "20");
    // Slot 0 addresses the unit, and the handler must rewrite the file itself: the test does not
    // call set_uP_ALM again.
    dispatch(request(41, kMsgCmdSet, 0));
    EXPECT_EQ(reply().command(), kMsgCmdAck);
    EXPECT_EQ(alarm_transit.load(), 0);
    EXPECT_EQ(content(), "0");
}

TEST_F(AlarmBitsFile, ALinkAtThePathIsReplacedNotFollowed) {
    const std::string victim = root() + "/victim";
    std::ofstream(victim) << "keep";
    // symlink fails when the path already exists.
    std::filesystem::remove(path());
    ASSERT_EQ(symlink(victim.c_str(), path().c_str()), 0);
    alarm_transit = 0x20;
    set_uP_ALM(0);
    // A second, different value forces another write, so both the replacement of the link and a
    // later write are covered. Had either followed the link, the victim would no longer read
    // "keep".
    alarm_transit = 0x200;
    set_uP_ALM(0);
    EXPECT_FALSE(std::filesystem::is_symlink(path()));
    EXPECT_EQ(content(), "200");
    std::ifstream in(victim);
    std::string v;
    in >> v;
    EXPECT_EQ(v, "keep");
}

}  // namespace
