// The threshold engine, the chassis submodule and the power-supply alarms:
// the state machine, the unit's values and value list, the SFP states, the
// remote communication mode and the LED colour.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "IO_module/board_signals.h"
#include "IO_module/chassis.h"
#include "IO_module/identity.h"
#include "IO_module/leds.h"
#include "IO_module/power_alarms.h"
#include "IO_module/thresholds.h"
#include "IO_module/value_ops.h"
#include "device/eeprom.h"
#include "gateway_fixture.h"
#include "pinctl/pinctl.h"
#include "platform/i2c_expander_model.h"
#include "platform/log.h"
#include "platform/sysfs.h"

using namespace gwtest;
namespace model = plat::expander_model;

namespace {

// The limits every state machine script works against. The rest of the struct is zeroed, so state
// begins as kStateNormal and the limit is enabled.
LaserThreshold limits() {
    LaserThreshold t{};
    t.MajorHiHi = 75;
    t.MinorHi = 70;
    t.MinorLo = 0;
    t.MajorLoLo = -5;
    t.guardBand = 2;
    return t;
}

TEST(StateMachine, FollowsTheTableWithItsGuardBand) {
    struct Step {
        float v;
        uint16_t state;
    };
    // Each script starts from Normal; a step's state is the one after it.
    const std::vector<std::vector<Step>> scripts = {
        {{71, kStateMinorHi}, {69.5f, kStateMinorHi}, {67, kStateNormal}},
        {{76, kStateMajorHiHi}, {74, kStateMajorHiHi}, {72.5f, kStateMinorHi}},
        {{-6, kStateMajorLoLo}, {-4, kStateMajorLoLo}, {-2.5f, kStateMinorLo}, {3, kStateNormal}},
        {{75, kStateMajorHiHi}},  // exactly at a threshold counts
        {{70, kStateMinorHi}},
        {{0, kStateMinorLo}},
        {{-5, kStateMajorLoLo}},
        // The band's edges are strict: 73 = 75 - 2 is outside it.
        {{76, kStateMajorHiHi}, {73, kStateMinorHi}},
        {{76, kStateMajorHiHi}, {73.01f, kStateMajorHiHi}},
        {{71, kStateMinorHi}, {68, kStateNormal}},
        {{71, kStateMinorHi}, {68.01f, kStateMinorHi}},
        // Stepping up is immediate, even inside a band.
        {{69.5f, kStateNormal}, {70.5f, kStateMinorHi}, {74, kStateMinorHi}, {75, kStateMajorHiHi}},
        // MinorLo to MinorHi across the middle needs Normal first.
        {{-1, kStateMinorLo}, {71, kStateMinorLo}, {35, kStateNormal}, {71, kStateMinorHi}},
    };
    // One LaserThreshold carries its state through a whole script, because the guard band makes
    // the result depend on the state before. With 76, 74, 72.5 the limit is entered at 75, held at
    // 74 because that is above 75 - 2 = 73, and left at 72.5, which still is at least 70 and so
    // lands in MinorHi.
    for (size_t s = 0; s < scripts.size(); ++s) {
        LaserThreshold t = limits();
        for (const Step& st : scripts[s]) {
            SCOPED_TRACE("script " + std::to_string(s) + " v " + std::to_string(st.v));
            const uint16_t before = t.state;
            t.value = st.v;
            // Cleared before each call, so that a 1 can only come from this call and not from an
            // earlier step.
            t.changed = 0;
            ls_alarmCalc(&t);
            EXPECT_EQ(t.state, st.state);
            EXPECT_EQ(t.changed, before != st.state ? 1 : 0);
        }
    }
    // 90 would be MajorHiHi on an enabled limit. changed is preset to 1 to prove that a disabled
    // limit clears the flag instead of leaving it alone.
    LaserThreshold off = limits();
    off.value = 90;
    off.disable = 1;
    off.changed = 1;
    ls_alarmCalc(&off);
    EXPECT_EQ(off.state, kStateNormal);
    EXPECT_EQ(off.changed, 0);
}

// The text runs from the lowest limit to the highest with the guard band last, which is not the
// order in which limits() fills the fields. The 99 behind the colon must not reach any field.
TEST(Thresholds, ParsedInTheStoredOrderUpToTheColon) {
    LaserThreshold t{};
    submod_parseThresholds("-5 0 70 75 2:99", 36, &t);
    EXPECT_EQ(t.MajorLoLo, -5);
    EXPECT_EQ(t.MinorLo, 0);
    EXPECT_EQ(t.MinorHi, 70);
    EXPECT_EQ(t.MajorHiHi, 75);
    EXPECT_EQ(t.guardBand, 2);
    // Without a colon at most 36 characters are read; missing numbers are 0.
    std::string longText = "1 2 3" + std::string(40, ' ') + "4 5";
    // The text puts 4 at offset 45, behind five characters and 40 spaces, so a 36-character read
    // ends after the 3. That is the third number, MinorHi; the fourth and fifth stay 0.
    LaserThreshold u{};
    submod_parseThresholds(longText.c_str(), 36, &u);
    EXPECT_EQ(u.MinorHi, 3);
    EXPECT_EQ(u.MajorHiHi, 0);
    EXPECT_EQ(u.guardBand, 0);
}

// All 16 inputs are listed. An alarm counts only for an SFP that is present: 1,0,0,1 is 0 because
// the alarm belongs to the absent one. State 1 needs both present and just one alarmed; 3 means
// that no SFP is left without an alarm, which includes none being present.
TEST(Sfp, EveryCombinationOfPresenceAndAlarm) {
    struct Case {
        int p0, p1, a0, a1;
        uint16_t state;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 3}, {0, 0, 1, 1, 3}, {1, 1, 0, 0, 0}, {1, 1, 1, 0, 1},
        {1, 1, 0, 1, 1}, {1, 1, 1, 1, 3}, {1, 0, 0, 0, 0}, {1, 0, 1, 0, 3},
        {1, 0, 0, 1, 0}, {0, 1, 0, 0, 0}, {0, 1, 0, 1, 3}, {0, 1, 1, 0, 0},
        {0, 0, 1, 0, 3}, {0, 0, 0, 1, 3}, {1, 0, 1, 1, 3}, {0, 1, 1, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p0 << c.p1 << c.a0 << c.a1);
        EXPECT_EQ(submod_sfpState(c.p0, c.p1, c.a0, c.a1), c.state);
    }
}

// The unit itself on the simulated board of the fixture.
class Unit : public GatewayTest {
   protected:
    // Brings the unit to a settled, alarm-free state. The identity window, temperature file and
    // input pins are filled before globalvarInit() and ls_Init(), so that the start-up finds
    // complete inputs; a test that changes the window has to call both again.
    void SetUp() override {
        GatewayTest::SetUp();
        identityWriterForTest(nullptr);
        std::filesystem::create_directories(
            std::filesystem::path(root() + plat::kHwmonTempPath).parent_path());
        setIdentity("-5 0 70 75 2:", 2);
        setTemp("35000\n");
        drive(0x1012, false);  // both supplies present and good
        drive(0x1013, false);
        // The alarm lines are active low, like the presence lines: high here means no alarm, while
        // low on the presence lines means fitted.
        drive(0x1014, true);
        drive(0x1015, true);
        setSfp(0, true, false);
        setSfp(1, true, false);
        vrn_remote_comm = 2;
        globalvarInit();
        ls_Init();
        // The running temperature starts at 0: let it settle first.
        for (int i = 0; i < 400; ++i) submod_CalcEquation();
        // This step absorbs the state changes of the start-up. Clearing alarm_transit after it
        // leaves a test with only the bits its own changes set.
        step();
        alarm_transit = 0;
    }
    void TearDown() override {
        identityWriterForTest(nullptr);
        GatewayTest::TearDown();
    }
    // Wipes the whole window first, so no field survives from an earlier test and the text is
    // followed by zeros. The text is copied without a length check and must fit its field.
    static void setIdentity(const std::string& thresholds, uint8_t mode) {
        uint8_t* e = get_shm_eepromp();
        std::memset(e, 0, kIdentityWindow);
        std::memcpy(e + kIdentityThresholds, thresholds.data(), thresholds.size());
        e[kIdentityRemoteComm] = mode;
    }
    static void setTemp(const std::string& text) {
        std::ofstream(root() + plat::kHwmonTempPath, std::ios::trunc) << text;
    }
    static void drive(int pin, bool level) {
        const int chip = (pin & 0x100) ? 0x21 : 0x20;
        ASSERT_TRUE(model::setInputPin(chip, (pin >> 4) & 1, pin & 15, level));
        read_IO_expander_status();
    }
    // Presence goes through the expander and is inverted, since a low pin means plugged. The alarm
    // goes through the simulated GPIO files, gpio230 for SFP 0 and gpio231 for SFP 1, where 1 is
    // the alarm.
    static void setSfp(int i, bool present, bool alarm) {
        drive(i ? 0x1115 : 0x1114, !present);
        std::ofstream(root() + "/sys/class/gpio/gpio" + std::to_string(230 + i) + "/value",
                      std::ios::trunc)
            << (alarm ? "1\n" : "0\n");
    }
    // The buffer works both ways: it takes the index in as decimal text and is overwritten with
    // the answer, so it needs the full kValueTextRoom.
    static std::string value(int opcode, int index) {
        char text[kValueTextRoom];
        std::snprintf(text, sizeof text, "%d", index);
        submod_getLaserProc(opcode, text);
        return text;
    }
    // The LED colour from the expander's output lines 0x1105 and 0x1106.
    static std::string led() {
        auto o = model::outputs(0x21);
        if (!o) return "?";
        // The two lines are bits 5 and 6 of the first output byte. Both lit together give yellow.
        const bool a = (*o)[0] & 0x20, b = (*o)[0] & 0x40;
        return a ? (b ? "yellow" : "green") : (b ? "red" : "off");
    }
    // The states are computed before the LED is updated, so led() afterwards reflects the inputs
    // of this step.
    static void step() {
        ls_alarm();
        ls_UpdateLed();
    }
};

// The file holds thousandths of a degree, so 45300 reads as 45.3. Zero gets a plus sign, and a
// missing file gives NA and a log line.
TEST_F(Unit, TemperatureTextsAndTheirLogLine) {
    setTemp("45300\n");
    EXPECT_EQ(value(9, 0), "+45.3");
    setTemp("-5000\n");
    EXPECT_EQ(value(9, 0), "-5.0");
    setTemp("0\n");
    EXPECT_EQ(value(9, 0), "+0.0");
    std::remove((root() + plat::kHwmonTempPath).c_str());
    EXPECT_EQ(value(9, 0), "NA");
    std::ifstream in(plat::logFilePath());
    std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(log.find("submod_getModuleTemp: file open failed!!"), std::string::npos);
    EXPECT_EQ(value(9, 2), "");  // an index past 1 has no text
}

// The filter does not converge on the reading itself: 50.0 settles at 50.0 * 0.98 = 49.0. Many
// rounds are needed because each moves the value only part of the way.
TEST_F(Unit, FilterSettlesAtNinetyEightPercentOfTheReading) {
    setTemp("50000\n");
    for (int i = 0; i < 2000; ++i) submod_CalcEquation();
    EXPECT_NEAR(modTemp.value, 49.0, 0.01);
}

TEST_F(Unit, UnreadableThresholdsMakeAnyWarmBoardMajorHiHi) {
    setIdentity("garbage:", 2);
    globalvarInit();
    ls_Init();
    setTemp("25000\n");
    // With all limits at 0, any temperature above 0 is MajorHiHi, so the filter does not have to
    // settle and a few rounds are enough.
    for (int i = 0; i < 20; ++i) submod_CalcEquation();
    step();
    EXPECT_EQ(value(25, 0), "MajorHiHi");
    EXPECT_EQ(alarm_transit.load() & 0x20, 0x20);
    EXPECT_EQ(led(), "red");
}

// Walks SFP 1 into alarm (Minor), then pulls SFP 0 so that only the alarmed one remains (Major).
// alarm_transit is cleared between steps because its bits stay set until someone clears them.
TEST_F(Unit, SfpChangeSetsItsBitOncePerChangeAndOneWayModeForcesNormal) {
    step();
    EXPECT_EQ(value(48, 0), "Normal");
    alarm_transit = 0;
    setSfp(1, true, true);
    step();
    EXPECT_EQ(value(48, 0), "Minor");
    EXPECT_EQ(alarm_transit.load(), 0x200);
    alarm_transit = 0;
    step();
    EXPECT_EQ(alarm_transit.load(), 0);  // no change, no bit
    setSfp(0, false, false);             // the healthy one pulled
    step();
    EXPECT_EQ(value(48, 0), "Major");
    EXPECT_EQ(alarm_transit.load(), 0x200);
    EXPECT_EQ(led(), "red");
    alarm_transit = 0;
    // The inputs are still those of the Major state; the mode alone brings Normal, and this counts
    // as a change and sets the bit again.
    vrn_remote_comm = 1;
    step();
    EXPECT_EQ(value(48, 0), "Normal");
    EXPECT_EQ(alarm_transit.load(), 0x200);
    EXPECT_EQ(led(), "green");
}

TEST_F(Unit, PowerSupplyWordsAndTheLedPerSeverity) {
    step();
    EXPECT_EQ(value(28, 0), "Normal");
    EXPECT_EQ(led(), "green");
    // Absence alone is Major: the alarm line of supply 0 stays inactive here.
    drive(0x1012, true);  // supply 0 pulled
    step();
    EXPECT_EQ(value(28, 0), "Major");
    EXPECT_EQ(value(28, 1), "Normal");
    EXPECT_EQ(led(), "red");
    char idx2[kValueTextRoom] = "2";
    alm_getPowerBrickAlarm(idx2);
    EXPECT_STREQ(idx2, "NA");
    drive(0x1012, false);
    drive(0x1015, false);  // supply 1's alarm line active
    step();
    EXPECT_EQ(value(28, 0), "Normal");
    EXPECT_EQ(value(28, 1), "Major");
    drive(0x1015, true);
    step();
    EXPECT_EQ(led(), "green");
    // A minor SFP state is yellow, a major one red.
    setSfp(1, true, true);
    step();
    EXPECT_EQ(led(), "yellow");
    // Severities 1 and 2 share yellow, 3 and 4 share red. The call drives the LED directly,
    // without a step.
    for (int s : {0, 1, 2, 3, 4}) {
        led_ShowSeverity(s);
        EXPECT_EQ(led(), s == 0 ? "green" : s <= 2 ? "yellow" : "red") << s;
    }
}

TEST_F(Unit, ValueListHoldsSixRecordsByteByByte) {
    setTemp("45300\n");
    step();
    _MsgBuf f = request(46, kMsgCmdGet, 0, kMsgKindSingle, {1, 0});
    const size_t n = ls_getLaserDatabaseUpdate(&f);
    std::vector<uint8_t> expect = {6};
    // Builds one expected record: a zero byte, the opcode with its high byte first, the index,
    // then the text without a terminator. Opcode 9 becomes 0, 0, 9, 0 and the five characters of
    // +45.3.
    auto rec = [&](uint16_t op, uint8_t i, const std::string& t) {
        expect.insert(expect.end(), {0, uint8_t(op >> 8), uint8_t(op), i});
        expect.insert(expect.end(), t.begin(), t.end());
    };
    rec(28, 0, "Normal");
    rec(28, 1, "Normal");
    rec(9, 0, "+45.3");
    rec(25, 0, "Normal");
    rec(48, 0, "Normal");
    rec(50, 0, "2");
    // Stops the test on a wrong length: 1 count byte, 6 * 4 header bytes and 30 text characters
    // make 55.
    ASSERT_EQ(n, expect.size());
    EXPECT_EQ(std::vector<uint8_t>(f.payload, f.payload + n), expect);
}

TEST_F(Unit, ModeSettersStoreByte144) {
    const uint8_t* e = get_shm_eepromp();
    EXPECT_EQ(e[kIdentityRemoteComm], 2);  // written back at start
    // The scroll operation toggles the mode and shows the new one.
    char text[kValueTextRoom] = "0 1 2";
    setCommProto(text);
    EXPECT_STREQ(text, "1");
    EXPECT_EQ(vrn_remote_comm.load(), 1);
    EXPECT_EQ(e[kIdentityRemoteComm], 1);
    std::snprintf(text, sizeof text, "0 5 1");  // any other direction changes nothing
    setCommProto(text);
    EXPECT_STREQ(text, "1");
    // The low-level setter: 1 and 2 set, 3 rewrites the current mode, 0 nothing.
    EXPECT_EQ(setCommProtoLowLevel("2"), 2);
    EXPECT_EQ(e[kIdentityRemoteComm], 2);
    // The 9 is a marker that no setter writes: it shows whether the byte was stored again (3 puts
    // 2 back) or left untouched (0 keeps the 9).
    get_shm_eepromp()[kIdentityRemoteComm] = 9;
    EXPECT_EQ(setCommProtoLowLevel("3"), 2);
    EXPECT_EQ(e[kIdentityRemoteComm], 2);
    get_shm_eepromp()[kIdentityRemoteComm] = 9;
    EXPECT_EQ(setCommProtoLowLevel("0"), 2);
    EXPECT_EQ(e[kIdentityRemoteComm], 9);
}

// 0 and 255, the value of an erased byte, both fall back to two-way, and the start-up stores the
// mode it chose, so the window ends with 1 or 2.
TEST_F(Unit, ModeByteOneMeansOneWayAndAnyOtherTwoWay) {
    for (uint8_t b : {1, 2, 0, 255}) {
        setIdentity("-5 0 70 75 2:", b);
        globalvarInit();
        ls_Init();
        EXPECT_EQ(vrn_remote_comm.load(), b == 1 ? 1 : 2) << int(b);
        EXPECT_EQ(get_shm_eepromp()[kIdentityRemoteComm], b == 1 ? 1 : 2) << int(b);
    }
}

// Stands in for the identity writer and reports failure without storing anything.
int failingWrite(int, EepromReq*) {
    return -1;
}

// The mode may change only once its byte is stored. The same request is sent twice, first with the
// failing writer and then with the normal one, so the writer is the only difference between NAK
// and ACK.
TEST_F(Unit, ModeWriteThatCannotBeStoredKeepsTheModeAndIsNaked) {
    identityWriterForTest(failingWrite);
    char t[kValueTextRoom] = "0 1 2";
    setCommProto(t);
    EXPECT_STREQ(t, "2");
    EXPECT_EQ(vrn_remote_comm.load(), 2);
    clearSent();
    dispatch(request(50, kMsgCmdSet, 0, kMsgKindSingle, text("0 1")));
    EXPECT_EQ(reply().command(), kMsgCmdNak);
    EXPECT_EQ(vrn_remote_comm.load(), 2);
    identityWriterForTest(nullptr);
    // reply() expects exactly one frame on the endpoint, so the NAK has to go before the next
    // request.
    clearSent();
    dispatch(request(50, kMsgCmdSet, 0, kMsgKindSingle, text("0 1")));
    EXPECT_EQ(reply().command(), kMsgCmdAck);
    EXPECT_EQ(vrn_remote_comm.load(), 1);
    EXPECT_EQ(get_shm_eepromp()[kIdentityRemoteComm], 1);
}

}  // namespace
