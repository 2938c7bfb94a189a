// lc-solo's supervision on the fake clock against a scripted module: the
// alarm groups a mask reads and their order, notifications by kind and
// level against the states last notified, a download in progress, the
// 120 s liveness, the 0x0400 group of each model, dropped bits.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "device/chassis.h"
#include "platform/clock.h"
#include "port.h"

namespace {

using namespace solotest;

struct AlarmUnit {
    std::map<uint16_t, std::string> values = {
        {1, "SN-1"},
        {5, "SA-EDFA20"},
        {2, "25.0 25.1"},
        {11, "8.0 7.9"},
        {20, "Normal"},
        {21, "Normal"},
        {42, "Normal"},
        {31, "Normal"},
        {35, "Normal"},
        {15, "14.0"},
        {19, std::string(2, '\0')},
    };
    ScriptedPort port{module([this](uint16_t op) -> std::string* {
        auto v = values.find(op);
        return v == values.end() ? nullptr : &v->second;
    })};
    // As the thread's start leaves it: identity read, caches reset.
    AlarmUnit() {
        soloSuperviseStart();
        port.clear();
    }
    void setMask(uint16_t m) { values[19] = std::string{char(m >> 8), char(m & 0xFF)}; }
    // The opcodes of the alarm part of a cycle (the versions told first).
    std::vector<uint16_t> alarmOpcodes() {
        std::vector<uint16_t> out;
        for (const Seen& s : port.seen())
            if (s.command == kMsgCmdGet) out.push_back(s.opcode);
        return out;
    }
};

TEST(SoloSupervise, MaskThreeReadsItsGroupsInOrderAndEmptiesTheMask) {
    setUp();
    AlarmUnit u;  // its start read the serial number and the model
    EXPECT_STREQ(modInfo.serial, "SN-1");
    EXPECT_STREQ(modInfo.model, "SA-EDFA20");
    u.setMask(0x0003);
    soloSuperviseCycle();
    EXPECT_EQ(u.alarmOpcodes(), (std::vector<uint16_t>{19, 20, 2, 21, 11}));
    EXPECT_EQ(mask, 0);
    // The versions went first, once.
    EXPECT_EQ(u.port.seen()[0].opcode, 3);
    EXPECT_EQ(u.port.seen()[0].payload, std::string("1.2") + '\0');
    EXPECT_EQ(u.port.seen()[1].opcode, 4);
    EXPECT_EQ(u.port.seen()[1].payload, std::string("0") + '\0');
    u.port.clear();
    u.setMask(0);
    soloSuperviseCycle();
    EXPECT_EQ(u.alarmOpcodes(), std::vector<uint16_t>{19});
    // The receiver model reads the optical power alarm for bit 0x0002.
    setUp(kGainReceiverModel);
    AlarmUnit r;
    r.setMask(0x0002);
    soloSuperviseCycle();
    EXPECT_EQ(r.alarmOpcodes(), (std::vector<uint16_t>{19, 42, 11}));
}

TEST(SoloSupervise, NotificationsByKindAndLevel) {
    setUp();
    AlarmUnit u;
    struct Step {
        const char* states;
        int channel, kind, level;  // kind 0: none sent
    } steps[] = {
        {"MinorHi Normal NA", 1, NOTIFY_START, 4},  // channel 3 "NA", channel 4 missing
        {"MajorHiHi Normal NA", 1, NOTIFY_CHANGE, 8}, {"Normal Normal NA", 1, NOTIFY_CLEAR, 0},
        {"Normal MajorLoLo", 2, NOTIFY_START, 1},     {"Normal MajorLoLo", 0, 0, 0},  // no change
        {"Normal Minor", 2, NOTIFY_CHANGE, 32},       {"Normal Major", 2, NOTIFY_CHANGE, 16},
        {"Normal MinorLo", 2, NOTIFY_CHANGE, 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.states);
        u.values[20] = s.states;
        u.setMask(0x0001);
        soloSuperviseCycle();
        std::vector<NotifyStruct> n = notifications();
        if (!s.kind) {
            EXPECT_TRUE(n.empty());
            continue;
        }
        ASSERT_EQ(n.size(), 1u);
        EXPECT_STREQ(n[0].attrLabel, "LaserTempAlarm");
        EXPECT_EQ(n[0].index, s.channel);
        EXPECT_EQ(n[0].alarm, s.kind);
        EXPECT_EQ(n[0].level, s.level);
        EXPECT_EQ(n[0].slot, 1);
        EXPECT_EQ(n[0].system, 1);
        EXPECT_STREQ(n[0].target, "ALL");
        EXPECT_STREQ(n[0].value, s.channel == 1 ? "25.0" : "25.1");
    }
}

TEST(SoloSupervise, AChangeARequestSawFirstIsStillNotified) {
    setUp();
    AlarmUnit u;
    u.values[20] = "MinorHi";
    ReqStruct r = request("LaserTempAlarm");
    soloDispatch(&r);
    EXPECT_STREQ(r.value, "MinorHi");
    u.setMask(0x0001);
    soloSuperviseCycle();
    std::vector<NotifyStruct> n = notifications();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].alarm, NOTIFY_START);
}

TEST(SoloSupervise, DuringADownloadNothingLeavesButTheStatesMoveOn) {
    setUp();
    AlarmUnit u;
    setDownload(true);
    u.values[20] = "MinorHi";
    u.setMask(0x0001);
    soloSuperviseCycle();
    EXPECT_TRUE(notifications().empty());
    EXPECT_STREQ(laserInfo[0].alarm.text, "MinorHi");
    setDownload(false);
    u.setMask(0x0001);
    soloSuperviseCycle();
    EXPECT_TRUE(notifications().empty());  // not reported later
}

TEST(SoloSupervise, LivenessEndsAfterASilenceOfMoreThan120s) {
    setUp();
    AlarmUnit u;
    u.values[20] = "MinorHi";
    u.setMask(0x0001);
    soloSuperviseCycle();
    notifications();
    EXPECT_EQ(isAlive.alive, 1u);
    u.port.setScript(nullptr);  // the module falls silent, mask empty
    for (int i = 0; i < 4; i++) {
        plat::FakeClock::advanceMs(30000);
        soloSuperviseCycle();
        EXPECT_EQ(isAlive.alive, 1u) << i;  // 120 s are not yet exceeded
    }
    plat::FakeClock::advanceMs(30000);
    soloSuperviseCycle();
    EXPECT_EQ(isAlive.alive, 0u);
    // Reset: the caches back to normal, no clear sent.
    EXPECT_STREQ(laserInfo[0].alarm.text, "Normal Normal Normal Normal");
    EXPECT_STREQ(laserInfo[0].value.text, "NA NA NA NA");
    EXPECT_TRUE(notifications().empty());
    ReqStruct r = request("LaserTemp");
    soloDispatch(&r);
    EXPECT_STREQ(r.value, "NA");
    // Back: alive again, the pending alarm raises a start once more.
    u.port.setScript(module([&](uint16_t op) {
        auto v = u.values.find(op);
        return v == u.values.end() ? nullptr : &v->second;
    }));
    u.setMask(0x0001);
    soloSuperviseCycle();
    EXPECT_EQ(isAlive.alive, 1u);
    std::vector<NotifyStruct> n = notifications();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].alarm, NOTIFY_START);
}

TEST(SoloSupervise, SilentModuleStaysAliveWhileMaskBitsArePending) {
    setUp();
    AlarmUnit u;
    u.setMask(0x0001);
    u.values.erase(20);  // the group read fails (NAK), the bit stays
    soloSuperviseCycle();
    EXPECT_EQ(mask, 0x0001);
    u.port.setScript(nullptr);
    for (int i = 0; i < 10; i++) {
        plat::FakeClock::advanceMs(30000);
        soloSuperviseCycle();
    }
    EXPECT_EQ(isAlive.alive, 1u);
    EXPECT_EQ(mask, 0x0001);
}

TEST(SoloSupervise, TheShutoffOrGainGroupOfEachModel) {
    struct Case {
        const char* unit;
        std::vector<uint16_t> opcodes;  // after the mask read
        uint16_t left;
    } cases[] = {
        {"SA-EDFA17", {31}, 0},             // type 5
        {"SA-EDFA20", {31}, 0},             // type 21
        {"SA-PRE", {35, 15}, 0},            // type 15
        {kGainReceiverModel, {35, 15}, 0},  // the receiver model
        {"ST-1310", {}, 0},                 // no group: the bit is dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        setUp(c.unit);
        AlarmUnit u;
        u.setMask(0x0400);
        soloSuperviseCycle();
        std::vector<uint16_t> want = {19};
        want.insert(want.end(), c.opcodes.begin(), c.opcodes.end());
        EXPECT_EQ(u.alarmOpcodes(), want);
        EXPECT_EQ(mask, c.left);
    }
    EXPECT_EQ(chassis_map_name_to_type("SA-EDFA17", 1), 5u);
    EXPECT_EQ(chassis_map_name_to_type("SA-EDFA20", 1), 21u);
    EXPECT_EQ(chassis_map_name_to_type("SA-PRE", 1), 15u);
}

TEST(SoloSupervise, BitsWithoutAGroupAreDroppedSoTheNextMaskIsRead) {
    setUp();
    AlarmUnit u;
    u.setMask(0x0801);
    soloSuperviseCycle();
    EXPECT_EQ(mask, 0);
    u.port.clear();
    u.setMask(0x0001);
    u.values[20] = "MinorLo";
    soloSuperviseCycle();
    EXPECT_EQ(u.alarmOpcodes(), (std::vector<uint16_t>{19, 20, 2}));
    EXPECT_EQ(notifications().size(), 1u);
}

// A mask answer shorter than the two mask bytes is a failed read: no group
// is polled from bytes the module never sent. Each case follows a cycle
// that read mask 0x0001 and served it.
TEST(SoloSupervise, ShortMaskAnswerIsAFailedRead) {
    struct Case {
        const char* what;
        std::string mask;               // the opcode-19 payload as sent
        std::vector<uint16_t> opcodes;  // read in the second cycle
    } cases[] = {
        {"0 bytes", "", {19}},
        {"1 byte", std::string(1, '\x04'), {19}},
        {"2 bytes", std::string{'\x04', '\0'}, {19, 31}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setUp();
        AlarmUnit u;
        u.values[20] = "MinorHi";
        u.setMask(0x0001);
        soloSuperviseCycle();
        ASSERT_EQ(u.alarmOpcodes(), (std::vector<uint16_t>{19, 20, 2}));
        notifications();
        u.port.clear();
        Script normal = module([&u](uint16_t op) {
            auto v = u.values.find(op);
            return v == u.values.end() ? nullptr : &v->second;
        });
        u.port.setScript([&](const Seen& s) -> std::vector<Bytes> {
            if (s.opcode == 19 && s.command == kMsgCmdGet) return {answer(s, kMsgCmdGet, c.mask)};
            return normal(s);
        });
        soloSuperviseCycle();
        EXPECT_EQ(u.alarmOpcodes(), c.opcodes);
        EXPECT_EQ(mask, 0);
        EXPECT_TRUE(notifications().empty());
    }
}

TEST(SoloSupervise, VersionPushRepeatsUntilTakenAndHandshakeUntilDone) {
    setUp();
    ScriptedPort port([](const Seen& s) -> std::vector<Bytes> {
        if (s.command == kMsgCmdSet) return {answer(s, kMsgCmdNak, "")};
        if (s.opcode == 1) return {};  // the serial number read fails
        return text(s, s.opcode == 19 ? std::string(1, '\0') : "X");
    });
    soloSuperviseStart();
    soloSuperviseCycle();
    soloSuperviseCycle();
    int pushes = 0, serialReads = 0;
    for (const Seen& s : port.seen()) {
        pushes += s.command == kMsgCmdSet;
        serialReads += s.opcode == 1;
    }
    EXPECT_EQ(pushes, 4);       // 3 and 4 in each cycle
    EXPECT_EQ(serialReads, 3);  // at start and each cycle; the model never reached
    EXPECT_EQ(sw_update_version, 0u);
}

}  // namespace
