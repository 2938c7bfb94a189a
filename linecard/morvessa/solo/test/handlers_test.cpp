// lc-solo's dispatch and handlers against a scripted module port: the
// table's rules (case, absent rows, hub requests), the answers before the
// module is alive, the value cache's 11 s and 600 s rules on the fake
// clock, the identity texts, and writes.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "platform/clock.h"
#include "port.h"

namespace {

using namespace solotest;

struct Unit {
    std::map<uint16_t, std::string> values = {
        {1, "SN-0042"},
        {3, "2.1"},
        {4, "1.0"},
        {5, "SA-EDFA20"},
        {6, "1550.12 1551.00"},
        {2, "25.0 25.1"},
        {11, "8.0 7.9"},
        {15, "14.0"},
        {20, "Normal MinorHi"},
        {24, "Normal Normal Normal"},
    };
    ScriptedPort port{module([this](uint16_t op) -> std::string* {
        auto v = values.find(op);
        return v == values.end() ? nullptr : &v->second;
    })};
};

std::string ask(const char* label, int index = 1, const char* value = "", int system = 2) {
    ReqStruct r = request(label, index, value);
    r.system = system;
    soloDispatch(&r);
    return r.value;
}

TEST(SoloDispatch, LabelsAnyCaseAbsentRowsAndHubRequests) {
    setUp();
    Unit u;
    EXPECT_EQ(ask("modelname"), "SA-EDFA20");
    EXPECT_EQ(ask("LASERTEMP", 2), "25.1");
    for (const char* absent : {"CardPresence", "Topology", "3V3Power", "ChannelMode", "Mode"})
        EXPECT_EQ(ask(absent), "Not supported") << absent;
    // A hub-unit request has no hub here, whatever its attribute.
    u.port.clear();
    EXPECT_EQ(ask("LaserTemp", 1, "", 0x14), "Not supported");
    EXPECT_TRUE(u.port.seen().empty());
    EXPECT_EQ(kParseIntfRows, 35);
}

TEST(SoloDispatch, BeforeTheModuleIsAliveEverythingIsNaWithoutAnExchange) {
    setUp("SA-EDFA20", false);
    Unit u;
    for (const char* label :
         {"LaserTemp", "LaserTempAlarm", "ModelName", "SerialNum", "Wavelength"})
        EXPECT_EQ(ask(label), "NA") << label;
    EXPECT_EQ(ask("SwVer"), "NA-1.2");
    EXPECT_EQ(ask("HwVer"), "NA-0");
    EXPECT_TRUE(u.port.seen().empty());
}

TEST(SoloCache, FreshForTenSecondsKeptForSixHundred) {
    setUp();
    Unit u;
    EXPECT_EQ(ask("LaserTemp", 2), "25.1");
    plat::FakeClock::advanceMs(10000);
    EXPECT_EQ(ask("LaserTemp", 2), "25.1");
    EXPECT_EQ(u.port.opcodes(), std::vector<uint16_t>{2});  // the second from the cache

    // Older than 10 s: read again, the new value shown.
    u.values[2] = "26.0 26.5";
    plat::FakeClock::advanceMs(1000);
    EXPECT_EQ(ask("LaserTemp", 2), "26.5");
    EXPECT_EQ(u.port.opcodes().size(), 2u);

    // A silent module: the cached token within 600 s, then "NA".
    u.port.setScript(nullptr);
    plat::FakeClock::advanceMs(300000);
    EXPECT_EQ(ask("LaserTemp", 1), "26.0");
    plat::FakeClock::advanceMs(301000);
    EXPECT_EQ(ask("LaserTemp", 1), "NA");
    // A missing token is "NA"; index 0 and 5 too.
    u.port.setScript(module([&](uint16_t op) { return &u.values[op]; }));
    EXPECT_EQ(ask("LaserTemp", 3), "NA");
    EXPECT_EQ(ask("LaserTemp", 0), "NA");
    EXPECT_EQ(ask("LaserTemp", 5), "NA");
}

TEST(SoloCache, PairsSharedByTwoLabels) {
    setUp();
    Unit u;
    EXPECT_EQ(ask("LaserPowerDbm", 2), "7.9");
    EXPECT_EQ(ask("OpticalPowerDbm", 1), "8.0");
    EXPECT_EQ(ask("OutputPowerAlarm", 1), "Normal");
    EXPECT_EQ(ask("PumpOutPowerAlarm", 3), "Normal");
    EXPECT_EQ(u.port.opcodes(), (std::vector<uint16_t>{11, 24}));
    int size = 0;
    EXPECT_EQ(getLaserInfoValueAlarm(10, &size), laserInfo[1].value.text);
    EXPECT_EQ(size, 40);
    EXPECT_EQ(getLaserInfoValueAlarm(45, &size), nullptr);
    char out[40];
    getRespParseAllIndex(out, sizeof out, 11);
    EXPECT_STREQ(out, "8.0 7.9");
    getRespParseAllIndex(out, 39, 11);
    EXPECT_STREQ(out, "NA NA NA NA");
}

TEST(SoloHandlers, WritesToCachedRowsAreAnsweredLikeReads) {
    setUp();
    Unit u;
    EXPECT_EQ(ask("Gain", 1, "Gain 1 set 12.0"), "14.0");
    EXPECT_EQ(ask("Gain", 1, "1 modify 12.0"), "14.0");
    for (const Seen& s : u.port.seen()) EXPECT_EQ(s.command, kMsgCmdGet);
}

TEST(SoloHandlers, IdentityTextsHeldOnceRead) {
    setUp();
    Unit u;
    EXPECT_EQ(ask("SerialNum"), "SN-0042");
    EXPECT_EQ(ask("SerialNum"), "SN-0042");
    EXPECT_EQ(ask("Wavelength", 2), "1551.00");
    EXPECT_EQ(ask("Wavelength", 3), "NA");
    EXPECT_EQ(ask("SwVer"), "2.1");
    EXPECT_EQ(ask("SwVer"), "2.1");
    EXPECT_EQ(u.port.opcodes(), (std::vector<uint16_t>{1, 6, 3}));
    // A version the module holds that is no version is read each time; its
    // push is due again.
    sw_update_version = 1;
    u.values[3] = "";
    std::memset(modInfo.swVer, 0, sizeof modInfo.swVer);
    size_t before = u.port.seen().size();
    EXPECT_EQ(ask("SwVer"), "NA-1.2");  // an empty answer has no token
    EXPECT_EQ(sw_update_version, 0u);
    EXPECT_EQ(ask("SwVer"), "NA-1.2");
    EXPECT_EQ(u.port.seen().size(), before + 2);
    // A silent module: an empty identity text is "NA".
    u.port.setScript(nullptr);
    EXPECT_EQ(ask("ModelName"), "NA");
}

TEST(SoloHandlers, DirectWritesAndTheLongWriteThatWouldOverrunTheFrame) {
    setUp();
    Unit u;
    // ModelName is empty: a " set " request is a direct write.
    EXPECT_EQ(ask("ModelName", 1, "ModelName set X1"), "Succcessful");
    ASSERT_EQ(u.port.seen().size(), 1u);
    EXPECT_EQ(u.port.seen()[0].command, kMsgCmdSet);
    EXPECT_EQ(u.port.seen()[0].payload, std::string("ModelName set X1") + '\0');
    // 300 characters do not fit a frame: "NA", nothing sent.
    std::string longValue = "ModelName set " + std::string(300, 'x');
    EXPECT_EQ(ask("ModelName", 1, longValue.c_str()), "NA");
    EXPECT_EQ(u.port.seen().size(), 1u);
}

TEST(SoloHandlers, EepromWindow) {
    setUp("SA-EDFA20", false);  // no alive gate on the window
    ScriptedPort port([](const Seen& s) -> std::vector<Bytes> {
        if (s.command == kMsgCmdSet) return ack(s);
        return {answer(s, kMsgCmdGet, std::string("\x01\x02\xff", 3))};
    });
    EXPECT_EQ(ask("EEprom", 1, "get 10 3"), "01 02 ff ");
    EXPECT_EQ(port.seen().back().payload, std::string("000a0003") + std::string(3, '\0'));
    EXPECT_EQ(ask("EEprom", 1, "set 10 2 AB"), "Successful");
    EXPECT_EQ(ask("EEprom", 1, "get 10 85"), "Invalid Input");
    EXPECT_EQ(ask("EEprom", 1, "put 1 1"), "Invalid input");
    EXPECT_EQ(ask("EEprom", 1, ""), "Missing argument");
}

}  // namespace
