// Hub proxy support against a scripted hub behind the proxy card: proxy
// cards accepted and refused, Topology answers applied to the records and
// the inventory file, databases filled and served, hub alarm values
// notified, malformed answers stopped at the bad entry.
#include "hub.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

#include "chassis_env.h"
#include "hub/hubutil.h"
#include "msg/alarmstate.h"
#include "peer.h"
#include "platform/clock.h"
#include "platform/root.h"

namespace {

using namespace lctest;

std::string topoEntry(int hubSlot, int width, int type, const std::string& name) {
    return bytes({hubSlot, width << 6, type, ' '}, name) + '\0';
}
std::string dbEntry(int unit, int op, int index, const std::string& v) {
    return bytes({unit, op >> 8, op & 255, index}, v) + '\0';
}
const uint8_t* u8(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

std::string field(int line, int f) {
    char buf[17] = {};
    return ut_SetGetInfoByHubSlot(line, f, buf, 0) == 0 ? buf : "<fail>";
}

// An Ondessa chassis with a one-hub proxy card in slot 3; the hub answers
// kind-1 lists from a table of opcode -> payload.
class HubTest : public ::testing::Test {
   protected:
    void SetUp() override {
        setUpChassis(8, 2, 8);
        useEeprom();
        useFakeProbes();
        lc_vrn_init();
        notifications();
        plugCard(3, kCardTypeHubProxy);
        ASSERT_EQ(lc_vrn_Presence(3, kCardTypeHubProxy, &bdInfo[3]), 0);
    }
    void TearDown() override { plat::FakeClock::uninstall(); }
    void answer(uint16_t op, const std::string& payload) {
        std::lock_guard<std::mutex> l(m);
        hub[op] = payload;
    }
    size_t framesOf(uint16_t op) {
        size_t n = 0;
        for (const Seen& s : peer.seen()) n += s.opcode == op;
        return n;
    }
    std::mutex m;
    std::map<uint16_t, std::string> hub;
    std::atomic<int> answerHub{1};
    // An answer of one hub alone, carrying that hub's number.
    void answerOf(int hubNo, uint16_t op, const std::string& payload) {
        std::lock_guard<std::mutex> l(m);
        byHub[{hubNo, op}] = payload;
    }
    std::map<std::pair<int, uint16_t>, std::string> byHub;
    ScriptedPeer peer{[this](const Seen& s) -> std::optional<std::vector<uint8_t>> {
        std::lock_guard<std::mutex> l(m);
        auto own = byHub.find({s.address >> 12, s.opcode});
        if (own != byHub.end()) {
            Seen a = s;
            a.address = uint16_t((s.address & 0xFF00) | 0x0002);  // kind 1
            return dataReply(a, own->second);
        }
        auto it = hub.find(s.opcode);
        if (it == hub.end()) return std::nullopt;
        Seen a = s;
        a.address = uint16_t(answerHub << 12 | (s.address & 0x0F00) | 0x0002);  // kind 1
        return dataReply(a, it->second);
    }};
    const uint32_t amp = chassis_map_name_to_type("VA-EDFA17", 4);
};

TEST_F(HubTest, ProxyCardsAreAcceptedOrRefused) {
    EXPECT_EQ(vorn_proxy[2].proxyType, kCardTypeHubProxy);
    EXPECT_EQ(vorn_proxy[2].hub[0].online, 1u);
    // A type-18 card beside a type-19 card: refused, "Major", system 2.
    EXPECT_EQ(lc_vrn_Presence(5, kCardTypeHubProxy8, &bdInfo[5]), -1);
    auto n = notifications();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_STREQ(n[0].attrLabel, "CardPresence");
    EXPECT_EQ(n[0].level, ALARM_LEVEL_MJ);
    EXPECT_EQ(n[0].system, 2);
    EXPECT_EQ(n[0].slot, 5);
    EXPECT_STREQ(n[0].value, chassis_map_type_to_name(kCardTypeHubProxy8, 2));
    EXPECT_EQ(vorn_proxy[4].proxyType, kCardTypeEmpty);
    // A second type-19 card is served.
    EXPECT_EQ(lc_vrn_Presence(6, kCardTypeHubProxy, &bdInfo[6]), 0);
    EXPECT_EQ(lc_vrn_Presence(9, kCardTypeHubProxy, &bdInfo[8]), -1) << "slots 1 to 8 only";
}

// A card the presence check refused stays refused until it is pulled: its
// extended bits never make it a proxy card, even after the card that
// caused the refusal is gone.
TEST_F(HubTest, RefusedProxyCardIsNeverAdoptedUntilPulled) {
    answer(37, bytes({1}) + topoEntry(0, 0, 16, "VORN"));
    plugCard(5, kCardTypeHubProxy8);
    ASSERT_EQ(lc_vrn_Presence(5, kCardTypeHubProxy8, &bdInfo[5]), -1);
    notifications();
    for (const char* when : {"beside the accepted card", "after it was pulled"}) {
        SCOPED_TRACE(when);
        setBe16(bdInfo[5].extMask, 0x0003);
        lc_vrn_PollAlarmMask(5, 0x0003, &bdInfo[5]);
        EXPECT_EQ(vorn_proxy[4].proxyType, kCardTypeEmpty);
        EXPECT_EQ(be16(bdInfo[5].extMask), 0) << "its bits are dropped, not served";
        EXPECT_EQ(framesOf(37), 0u);
        EXPECT_EQ(framesOf(19), 0u);
        EXPECT_EQ(field(1, 0), kHubNameEmpty);
        lc_vrn_Presence(3, kCardTypeEmpty, &bdInfo[3]);
    }
    EXPECT_TRUE(notifications().empty());
    // Pulled and plugged again, alone now: accepted.
    ASSERT_EQ(lc_vrn_Presence(5, kCardTypeEmpty, &bdInfo[5]), 0);
    EXPECT_EQ(lc_vrn_Presence(5, kCardTypeHubProxy8, &bdInfo[5]), 0);
    EXPECT_EQ(vorn_proxy[4].proxyType, kCardTypeHubProxy8);
}

// The hub alarm mask step: a unit above 10 in the opcode-19 answer ends
// it, with nothing served and bit 0x0001 kept for the next cycle.
TEST_F(HubTest, HubAlarmMaskAnswerWithABadUnitEndsTheStep) {
    const std::string t =
        bytes({2}) + topoEntry(0, 0, 16, "VORN") + topoEntry(4, 1, int(amp), "VA-EDFA17");
    answer(20, bytes({1}) + dbEntry(4, 20, 0, "Normal"));
    answer(2, bytes({1}) + dbEntry(4, 2, 0, "25.5"));
    const std::string unit4 = bytes({4, 0, 1, 0, 1});
    struct Case {
        const char* what;
        std::string answer;
        bool served;
    };
    const Case cases[] = {
        {"unit 11 after unit 4", bytes({2}) + unit4 + bytes({11, 0, 1, 0, 1}), false},
        {"unit 200 first", bytes({2, 200, 0, 1, 0, 1}) + unit4, false},
        {"units 4 and 10", bytes({2}) + unit4 + bytes({10, 0, 0, 0, 0}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lc_vrn_resetHub(3, 1);
        ASSERT_EQ(lc_vrn_updateCardTypeInventory(3, 3, u8(t), t.size()), 1);
        notifications();
        answer(19, c.answer);
        const size_t reads = framesOf(20);
        setBe16(bdInfo[3].extMask, 0x0001);
        lc_vrn_PollAlarmMask(3, 0x0001, &bdInfo[3]);
        EXPECT_EQ(framesOf(20) - reads, c.served ? 1u : 0u);
        EXPECT_EQ(be16(bdInfo[3].extMask), c.served ? 0 : 0x0001);
    }
}

// A type-18 card alone: each hub's Topology goes on the line of its own
// number, whatever slot the card is in, and carries its hub address.
TEST_F(HubTest, EightHubCardPutsEachHubOnTheLineOfItsNumber) {
    ASSERT_EQ(lc_vrn_Presence(3, kCardTypeEmpty, &bdInfo[3]), 0);
    plugCard(5, kCardTypeHubProxy8);
    ASSERT_EQ(lc_vrn_Presence(5, kCardTypeHubProxy8, &bdInfo[5]), 0);
    notifications();
    const std::string t = bytes({1}) + topoEntry(0, 0, 16, "VORN");
    EXPECT_EQ(lc_vrn_updateCardTypeInventory(5, 1, u8(t), t.size()), 1);
    EXPECT_EQ(lc_vrn_updateCardTypeInventory(5, 3, u8(t), t.size()), 1);
    EXPECT_EQ(field(1, 0), "VORN");
    EXPECT_EQ(field(3, 0), "VORN");
    EXPECT_NE(field(5, 0), "VORN");
    auto n = notifications();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].system, 0x104);
    EXPECT_EQ(n[1].system, 0x304);
    EXPECT_EQ(n[1].slot, 5);
}

// An eight-hub card: one periodic poll reads every hub, and hub 2 is read
// and notified as hub 1 is; the card's alarm bit serves each present hub's
// masks, and a hub whose masks do not come keeps the bit without holding
// back the others.
TEST_F(HubTest, EightHubCardPollsAndServesEveryHub) {
    ASSERT_EQ(lc_vrn_Presence(3, kCardTypeEmpty, &bdInfo[3]), 0);
    plugCard(5, kCardTypeHubProxy8);
    ASSERT_EQ(lc_vrn_Presence(5, kCardTypeHubProxy8, &bdInfo[5]), 0);
    for (int h = 1; h <= kHubsPerProxy; h++)
        answerOf(h, 37, bytes({1}) + topoEntry(0, 0, 255, "Empty"));
    const std::string hubUp = bytes({1}) + topoEntry(0, 0, 16, "VORN");
    answerOf(1, 37, hubUp);
    answerOf(2, 37,
             bytes({2}) + topoEntry(0, 0, 16, "VORN") + topoEntry(7, 1, int(amp), "VA-EDFA17"));
    for (uint16_t op : {1, 3, 4, 5}) {
        answerOf(1, op, bytes({1, 0}, "ONE") + '\0');
        answerOf(2, op, bytes({1, 0}, "TWO") + '\0');
    }
    answerOf(1, 46, bytes({1}) + dbEntry(0, 9, 0, "30.0"));
    answerOf(2, 46, bytes({2}) + dbEntry(7, 25, 0, "MajorHiHi") + dbEntry(7, 9, 0, "41.0"));
    notifications();
    lc_vrn_databasePolling(5, &bdInfo[5]);  // inventories and identities
    EXPECT_EQ(framesOf(37), size_t(kHubsPerProxy)) << "each hub's Topology once";
    EXPECT_EQ(field(2, 0), "VORN");
    EXPECT_EQ(field(2, 7), std::to_string(amp));
    EXPECT_EQ(field(3, 0), "Empty");
    lc_vrn_databasePolling(5, &bdInfo[5]);  // then the databases
    auto hubNotices = [](const std::vector<NotifyStruct>& all, int system) {
        std::vector<std::string> labels;
        for (const NotifyStruct& n : all)
            if (n.system == system && n.slot == 5) labels.push_back(n.attrLabel);
        return labels;
    };
    const auto n = notifications();
    EXPECT_EQ(hubNotices(n, 0x204), std::vector<std::string>{"CardPresence"});
    EXPECT_EQ(hubNotices(n, 0x274), (std::vector<std::string>{"CardPresence", "ModuleTempAlarm"}));
    char out[16];
    lc_vrn_getDatabase(&vorn_proxy[4], 2, 0, 0, 1, out, sizeof out);
    EXPECT_STREQ(out, "TWO");

    // The alarm bit: hub 1's masks do not come, hub 2's are served.
    answerOf(2, 19, bytes({1, 7, 0, 1, 0, 0x20}));
    answerOf(2, 25, bytes({1}) + dbEntry(7, 25, 0, "Normal"));
    setBe16(bdInfo[5].extMask, 0x0001);
    lc_vrn_PollAlarmMask(5, 0x0001, &bdInfo[5]);
    EXPECT_EQ(framesOf(25), 1u);
    EXPECT_EQ(hubNotices(notifications(), 0x274), std::vector<std::string>{"ModuleTempAlarm"});
    EXPECT_EQ(be16(bdInfo[5].extMask), 0x0001) << "kept for hub 1";
    answerOf(1, 19, bytes({1, 0, 0, 0, 0, 0}));
    lc_vrn_PollAlarmMask(5, 0x0001, &bdInfo[5]);
    EXPECT_EQ(be16(bdInfo[5].extMask), 0);
}

TEST_F(HubTest, TopologyWritesTheLineOfTheProxySlotAndAnnouncesWithTheHubAddress) {
    const std::string t = bytes({3}) + topoEntry(0, 0, 16, "VORN") +
                          topoEntry(4, 2, int(amp), "VA-EDFA17") + topoEntry(5, 0, 255, "Empty");
    EXPECT_EQ(lc_vrn_updateCardTypeInventory(3, 3, u8(t), t.size()), 1);
    EXPECT_EQ(field(3, 0), "VORN");
    EXPECT_EQ(field(3, 4), std::to_string(amp));
    EXPECT_EQ(field(3, 5), "--");
    EXPECT_EQ(field(3, 6), "255");
    auto n = notifications();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].system, 0x304);
    EXPECT_STREQ(n[0].value, "VORN 16");
    EXPECT_EQ(n[1].system, 0x344);
    EXPECT_EQ(n[1].slot, 3);
    EXPECT_EQ(n[1].value, "VA-EDFA17 " + std::to_string(amp));
    EXPECT_EQ(lc_vrn_updateCardTypeInventory(3, 3, u8(t), t.size()), 0) << "nothing changed";

    // Pulled: both fields of the wide card back to "255", the slot reset.
    const std::string pulled =
        bytes({2}) + topoEntry(4, 0, 255, "Empty") + topoEntry(5, 0, 255, "Empty");
    EXPECT_EQ(lc_vrn_updateCardTypeInventory(3, 3, u8(pulled), pulled.size()), 1);
    EXPECT_EQ(field(3, 4), "255");
    EXPECT_EQ(field(3, 5), "255");
    EXPECT_EQ(vorn_proxy[2].hub[0].slot[3].cardType, kCardTypeEmpty);
    n = notifications();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].system, 0x344);
}

// The inventory file is the other programs' view only: when it cannot be
// written, the records, their notifications and the proxy checks go on.
TEST_F(HubTest, UnwritableInventoryKeepsTheRecordsAndTheirNotifications) {
    const std::string file = plat::rootPath(kHubInventoryPath);
    ASSERT_EQ(::unlink(file.c_str()), 0);
    ASSERT_EQ(::mkdir(file.c_str(), 0700), 0);  // no field write, no new file
    const std::string t =
        bytes({2}) + topoEntry(0, 0, 16, "VORN") + topoEntry(4, 1, int(amp), "VA-EDFA17");
    EXPECT_EQ(lc_vrn_updateCardTypeInventory(3, 3, u8(t), t.size()), 1);
    EXPECT_EQ(vorn_proxy[2].hub[0].cardType, 16u);
    EXPECT_EQ(vorn_proxy[2].hub[0].slot[3].cardType, amp);
    EXPECT_EQ(notifications().size(), 2u);

    lc_vrn_init();
    plugCard(5, kCardTypeHubProxy);
    EXPECT_EQ(lc_vrn_Presence(5, kCardTypeHubProxy, &bdInfo[5]), 0)
        << "a chassis without its inventory file still takes a proxy card";
    EXPECT_EQ(::rmdir(file.c_str()), 0);
}

TEST_F(HubTest, MalformedTopologyStopsAtTheBadEntry) {
    struct Case {
        const char* what;
        std::string answer;
    };
    const Case cases[] = {
        {"hub slot 11",
         bytes({2}) + topoEntry(2, 1, 22, "VR-PIN") + topoEntry(11, 1, 22, "VR-PIN")},
        {"no blank",
         bytes({2}) + topoEntry(2, 1, 22, "VR-PIN") + bytes({3, 0x40, 22, 'x'}, "VR-PIN") + '\0'},
        {"past the end", bytes({3}) + topoEntry(2, 1, 22, "VR-PIN")},
        {"name without its zero",
         bytes({2}) + topoEntry(2, 1, 22, "VR-PIN") + bytes({3, 0x40, 22, ' '}, "VR")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lc_vrn_resetHubSlot(3, 1, 2);
        EXPECT_EQ(lc_vrn_updateCardTypeInventory(3, 3, u8(c.answer), c.answer.size()), -1);
        EXPECT_EQ(field(3, 2), "22") << "the entry before stays applied";
        EXPECT_EQ(field(3, 3), "255");
    }
    EXPECT_EQ(lc_vrn_updateCardTypeInventory(3, 3, u8(bytes({0})), 1), -1);
    EXPECT_EQ(lc_vrn_updateCardTypeInventory(3, 9, u8(bytes({1})), 1), -1);
}

TEST_F(HubTest, DatabaseAnswersAreStoredAndAlarmValuesNotified) {
    const std::string t =
        bytes({2}) + topoEntry(0, 0, 16, "VORN") + topoEntry(4, 1, int(amp), "VA-EDFA17");
    ASSERT_EQ(lc_vrn_updateCardTypeInventory(3, 3, u8(t), t.size()), 1);
    notifications();
    // Hub slot 2 holds no card: its entry is stepped over.
    const std::string db = bytes({4}) + dbEntry(2, 20, 0, "Major") + dbEntry(4, 2, 0, "25.5") +
                           dbEntry(4, 20, 0, "Normal") + dbEntry(4, 20, 1, "Normal");
    ASSERT_EQ(lc_vrn_databaseUpdate(&vorn_proxy[2], 3, 1, 46, u8(db), db.size(), 1), 0);
    EXPECT_TRUE(notifications().empty()) << "Normal over an empty value is no change";
    const std::string alarm = bytes({1}) + dbEntry(4, 20, 0, "MinorHi");
    ASSERT_EQ(lc_vrn_databaseUpdate(&vorn_proxy[2], 3, 1, 20, u8(alarm), alarm.size(), 1), 0);
    auto n = notifications();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_STREQ(n[0].attrLabel, "LaserTempAlarm");
    EXPECT_EQ(n[0].index, 1);
    EXPECT_EQ(n[0].level, ALARM_LEVEL_HI);
    EXPECT_EQ(n[0].alarm, NOTIFY_START);
    EXPECT_STREQ(n[0].value, "25.5");
    EXPECT_EQ(n[0].system, 0x344);
    char out[16];
    lc_vrn_getDatabase(&vorn_proxy[2], 1, 4, 0, 20, out, sizeof out);
    EXPECT_STREQ(out, "MinorHi");
    lc_vrn_getDatabase(&vorn_proxy[2], 1, 2, 0, 20, out, sizeof out);
    EXPECT_STREQ(out, "NA") << "the entry of the empty slot was not stored";

    // A hub unit holds six values; a seventh is ignored; a past-the-end entry ends with -1.
    std::string six = bytes({7});
    for (int op = 1; op <= 7; op++) six += dbEntry(0, 8 + op, 0, std::to_string(op));
    ASSERT_EQ(lc_vrn_databaseUpdate(&vorn_proxy[2], 3, 1, 46, u8(six), six.size(), 0), 0);
    lc_vrn_getDatabase(&vorn_proxy[2], 1, 0, 0, 14, out, sizeof out);
    EXPECT_STREQ(out, "6");
    lc_vrn_getDatabase(&vorn_proxy[2], 1, 0, 0, 15, out, sizeof out);
    EXPECT_STREQ(out, "");
    const std::string cut = bytes({2}) + dbEntry(4, 9, 0, "31.0") + bytes({4, 0});
    EXPECT_EQ(lc_vrn_databaseUpdate(&vorn_proxy[2], 3, 1, 46, u8(cut), cut.size(), 0), -1);
    lc_vrn_getDatabase(&vorn_proxy[2], 1, 4, 0, 9, out, sizeof out);
    EXPECT_STREQ(out, "31.0");
    const std::string badUnit = bytes({1}) + dbEntry(11, 9, 0, "1");
    EXPECT_EQ(lc_vrn_databaseUpdate(&vorn_proxy[2], 3, 1, 46, u8(badUnit), badUnit.size(), 0), -1);
}

TEST_F(HubTest, RequestsAreAnsweredFromTheDatabaseRefreshedAfterTenSeconds) {
    plat::FakeClock::install();
    const std::string t =
        bytes({2}) + topoEntry(0, 0, 16, "VORN") + topoEntry(4, 2, int(amp), "VA-EDFA17");
    ASSERT_EQ(lc_vrn_updateCardTypeInventory(3, 3, u8(t), t.size()), 1);
    answer(5, bytes({2, 0}, "VORN") + '\0' + bytes({4}, "VA-EDFA17") + '\0');
    answer(46, bytes({1}) + dbEntry(4, 2, 0, "25.5"));
    auto ask = [&](const char* label, int index, const char* value = "") {
        ReqStruct r{};
        r.id = 9;
        std::strcpy(r.attrLabel, label);
        std::strcpy(r.value, value);
        r.index = index;
        r.slot = 3;
        r.system = 0x344;
        lcDispatch(&r);
        return std::string(r.value);
    };
    EXPECT_EQ(ask("ModelName", 1), "VA-EDFA17");
    EXPECT_EQ(ask("ModelName", 1), "VA-EDFA17");
    EXPECT_EQ(framesOf(5), 1u) << "read once";
    EXPECT_EQ(peer.seen()[0].payload, bytes({1, 0}));
    EXPECT_EQ(peer.seen()[0].address, 0x1328);  // hub 1 through slot 3, kind 4
    EXPECT_EQ(ask("LaserTemp", 1), "25.5");
    plat::FakeClock::advanceMs(5000);
    EXPECT_EQ(ask("LaserTemp", 1, " set 30"), "25.5") << "nothing written to a hub unit";
    EXPECT_EQ(framesOf(46), 1u);
    plat::FakeClock::advanceMs(6000);
    answer(46, bytes({1}) + dbEntry(4, 2, 0, "26.0"));
    EXPECT_EQ(ask("LaserTemp", 1), "26.0");
    EXPECT_EQ(framesOf(46), 2u);
    EXPECT_EQ(ask("LaserTemp", 2), "NA");
    EXPECT_EQ(ask("ModelName", 1, ""), "VA-EDFA17");
    // An answer of another hub is not taken.
    answerHub = 2;
    answer(1, bytes({1, 4}, "SN") + '\0');
    EXPECT_EQ(ask("SerialNum", 1), "NA");
}

}  // namespace
