// Slot supervision against a scripted module endpoint and fake probes:
// cards detected, written into their slot entries and announced; identity
// read and versions told once; alarm groups turned into notifications
// against the states last notified; supplies and fan.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "chassis_env.h"
#include "device/eeprom.h"
#include "msg/alarmstate.h"
#include "peer.h"
#include "pinctl/segment.h"
#include "platform/eeprom_window.h"
#include "platform/root.h"

namespace {

using namespace lctest;

// The slot is the low four bits of the address's second byte: 0x0300 >> 8 is 3, and 3 & 15 is 3.
int slotOf(const Seen& s) {
    return s.address >> 8 & 15;
}

// An Ondessa chassis whose modules answer from per-slot tables of values;
// 19 is the pending alarm mask, cleared by an opcode 41 write.
class SuperviseTest : public ::testing::Test {
   protected:
    // setUpChassis fills the records before useEeprom and the hw_version change, so the fill is
    // repeated after them. The closing notifications() empties the queue, so a test counts only
    // what its own passes sent.
    void SetUp() override {
        setUpChassis(8, 2, 8);
        useEeprom();
        useFakeProbes();
        lc_vrn_init();  // no hub records of the hub tests: their passes would run here
        hw_version = 3;
        lcStartFill();
        notifications();
    }
    void TearDown() override { std::remove(plat::rootPath("/tmp/download").c_str()); }

    // Replaces the slot's whole table and marks the card as plugged. The opcode 37 answer is a
    // width in the top three bits of byte 0, the type in byte 1, a space, the name and a NUL:
    // width 2 with type 6 starts 0x40, 0x06. Presence reads 0 for a plugged card, and its array
    // counts from 0, so slot 3 is element 2.
    void card(int slot, int type, const std::string& model, int width = 1) {
        std::lock_guard<std::mutex> l(m);
        values[slot] = {{37, bytes({width << 5, type, ' '}, model) + '\0'},
                        {1, "SN0042"},
                        {5, model},
                        {3, "2.1"},
                        {4, "1.0"},
                        {2, "25.0 26.5 25.2 25.3"},
                        {20, "Normal Normal Normal Normal"},
                        {19, bytes({0, 0, 0, 0})}};
        probes.presence[size_t(slot - 1)] = 0;
    }
    void set(int slot, uint16_t op, const std::string& v) {
        std::lock_guard<std::mutex> l(m);
        values[slot][op] = v;
    }
    // The mask goes high byte first into the first two of four bytes, so 0x0101 becomes 1, 1, 0,
    // 0. set() takes m itself, so a caller must not hold it already: the mutex is not recursive.
    void raise(int slot, int mask) {
        set(slot, 19, bytes({mask >> 8 & 255, mask & 255, 0, 0}));
        probes.alarmLine = 1;
    }
    // The peer keeps its frames for the whole test, so the counts run on over all passes. Tests
    // therefore compare totals, or take a count before the step they look at.
    std::vector<Seen> framesOf(int slot, uint16_t opcode, uint16_t command) {
        std::vector<Seen> out;
        for (const Seen& s : peer.seen())
            if (slotOf(s) == slot && s.opcode == opcode && s.command == command) out.push_back(s);
        return out;
    }

    // Guards values between the test body and the peer's answers. Both are declared before peer,
    // so they exist before its function can run and outlive it on destruction.
    std::mutex m;
    std::map<int, std::map<uint16_t, std::string>> values;
    ScriptedPeer peer{[this](const Seen& s) -> std::optional<std::vector<uint8_t>> {
        std::lock_guard<std::mutex> l(m);
        // A slot without a card gets an empty table here, so its requests fall through to the "not
        // found" answers below.
        auto& v = values[slotOf(s)];
        // Writes are acknowledged without being stored, so telling a card its versions through
        // opcodes 3 and 4 leaves the values it reports under them unchanged. Only opcode 41 has an
        // effect: it zeroes the pending mask, and a later alarm needs a new raise().
        if (s.command == kMsgCmdSet) {
            if (s.opcode == 41) v[19] = bytes({0, 0, 0, 0});
            return ack(s);
        }
        auto it = v.find(s.opcode);
        if (it == v.end()) {
            // An empty slot still answers the identity request, with type 255 and the name
            // "Empty"; other values it lacks are refused with a nak.
            if (s.opcode == 37) return dataReply(s, bytes({0, 255, ' '}, "Empty") + '\0');
            return nak(s);
        }
        return dataReply(s, it->second);
    }};
};

// Follows one card through three passes: the first finds and announces it, the second stays
// silent, and the third finds it pulled.
TEST_F(SuperviseTest, CardIsDetectedWrittenAnnouncedAndIdentifiedOnce) {
    card(3, 6, "OA-EDFA20", 2);
    lcSuperviseCycle();

    SysSlotEntry e = imageSlot(3);
    EXPECT_EQ(be32(e.cardType), 6u);
    EXPECT_STREQ(e.name, "OA-EDFA20");
    EXPECT_EQ(e.info & 7, 2);  // two slots wide from an odd slot
    auto n = notifications();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_STREQ(n[0].attrLabel, "CardPresence");
    EXPECT_EQ(n[0].index, 1);
    EXPECT_EQ(n[0].alarm, NOTIFY_START);
    EXPECT_EQ(n[0].level, 0);
    EXPECT_STREQ(n[0].value, "OA-EDFA20");
    EXPECT_EQ(n[0].slot, 3);
    EXPECT_EQ(n[0].system, 8);
    EXPECT_STREQ(bdInfo[3].SerialNum, "SN0042");
    EXPECT_STREQ(bdInfo[3].ModelName, "OA-EDFA20");

    lcSuperviseCycle();
    EXPECT_TRUE(notifications().empty());
    // Opcodes 3 and 4 serve both directions: a get reads the card's own version, a set tells it
    // the chassis's. Each is expected once over both passes. The lengths 4 and 2 take in the
    // terminating NUL, which is part of the payload; the "3" is the hw_version from SetUp.
    auto sw = framesOf(3, 3, kMsgCmdSet), hw = framesOf(3, 4, kMsgCmdSet);
    ASSERT_EQ(sw.size(), 1u);
    EXPECT_EQ(sw[0].payload, std::string("1.2", 4));
    ASSERT_EQ(hw.size(), 1u);
    EXPECT_EQ(hw[0].payload, std::string("3", 2));
    EXPECT_EQ(framesOf(3, 37, kMsgCmdGet).size(), 1u);  // a settled slot costs no exchange

    // Pulled: one "Empty" announcement, the entry empty, the record reset.
    probes.presence[2] = 1;
    lcSuperviseCycle();
    n = notifications();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_STREQ(n[0].attrLabel, "CardPresence");
    EXPECT_STREQ(n[0].value, "Empty");
    e = imageSlot(3);
    EXPECT_EQ(be32(e.cardType), 255u);
    EXPECT_EQ(e.info & 7, 0);
    EXPECT_EQ(be32(bdInfo[3].CardType), 255u);
    EXPECT_EQ(bdInfo[3].SerialNum[0], '\0');
}

// A software version of "0" counts as invalid. While it lasts, each pass asks for it again, hence
// two gets after two passes, and the pending mask is not read although the alarm line is up. Once
// "2.1" arrives, the same pass goes on to read the mask, which the table has kept all along.
TEST_F(SuperviseTest, InvalidSoftwareVersionIsAskedAgainAndGetsNoAlarmService) {
    card(3, 6, "OA-EDFA20");
    set(3, 3, "0");
    raise(3, 0x0001);
    lcSuperviseCycle();
    lcSuperviseCycle();
    EXPECT_EQ(framesOf(3, 3, kMsgCmdGet).size(), 2u);
    EXPECT_TRUE(framesOf(3, 19, kMsgCmdGet).empty());
    set(3, 3, "2.1");
    lcSuperviseCycle();
    EXPECT_EQ(framesOf(3, 19, kMsgCmdGet).size(), 1u);
}

// What the gateway does not hold yet it answers "NA" (a version "NA-" and
// its own): the card is announced and served its alarms in the same pass,
// and the text is asked again each pass until the module gave it.
TEST_F(SuperviseTest, TextsNotGivenYetAreAskedEachPassAndHoldBackNoAlarm) {
    // Each case withholds one text; field is that text's offset in BoardInfo, so one loop can
    // check all four. Unlike the "0" of the test above, a software version of "NA-1.0" does not
    // stop the alarm service.
    const struct {
        const char* name;
        int slot;
        uint16_t opcode;
        const char* notYet;
        const char* given;
        size_t field;
    } cases[] = {
        {"serial number", 2, 1, "NA", "SN0042", offsetof(BoardInfo, SerialNum)},
        {"model", 3, 5, "NA", "OA-EDFA20", offsetof(BoardInfo, ModelName)},
        {"software version", 4, 3, "NA-1.0", "2.1", offsetof(BoardInfo, SwVer)},
        {"hardware version", 5, 4, "NA-1.0", "1.0", offsetof(BoardInfo, HwVer)},
    };
    // Reads a record's field as a C string at its byte offset, which holds only for fields that
    // are character arrays inside BoardInfo.
    auto field = [](int slot, size_t at) {
        return std::string(reinterpret_cast<const char*>(&bdInfo[slot]) + at);
    };
    // The cases use slots 2 to 5, one each, so the frame counts of one case are not mixed with
    // those of another. Cards of earlier cases stay plugged, but must send nothing new.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        card(c.slot, 6, "OA-EDFA20");
        set(c.slot, c.opcode, c.notYet);
        set(c.slot, 20, "Normal MinorHi Normal Normal");
        raise(c.slot, 0x0001);
        lcSuperviseCycle();
        auto n = notifications();
        ASSERT_EQ(n.size(), 2u);
        EXPECT_STREQ(n[0].attrLabel, "CardPresence");
        EXPECT_EQ(n[0].slot, c.slot);
        EXPECT_STREQ(n[1].attrLabel, "LaserTempAlarm");
        EXPECT_EQ(n[1].slot, c.slot);
        EXPECT_EQ(field(c.slot, c.field), c.notYet);

        lcSuperviseCycle();
        // Two passes with the text missing make two gets. The third pass asks once more and gets
        // the value, and the fourth no longer asks, so the total stops at 3. The other three texts
        // came with the first pass and stay at one get each.
        EXPECT_EQ(framesOf(c.slot, c.opcode, kMsgCmdGet).size(), 2u);
        set(c.slot, c.opcode, c.given);
        lcSuperviseCycle();
        lcSuperviseCycle();
        EXPECT_EQ(framesOf(c.slot, c.opcode, kMsgCmdGet).size(), 3u) << "held once given";
        EXPECT_EQ(field(c.slot, c.field), c.given);
        for (uint16_t other : {1, 5, 3, 4}) {
            if (other == c.opcode) continue;
            EXPECT_EQ(framesOf(c.slot, other, kMsgCmdGet).size(), 1u) << other;
        }
        EXPECT_EQ(field(c.slot, offsetof(BoardInfo, ModelName)), "OA-EDFA20");
        EXPECT_EQ(field(c.slot, offsetof(BoardInfo, SerialNum)), "SN0042");
        EXPECT_EQ(field(c.slot, offsetof(BoardInfo, SwVer)), "2.1");
        EXPECT_EQ(field(c.slot, offsetof(BoardInfo, HwVer)), "1.0");
        notifications();
    }
}

TEST_F(SuperviseTest, LaserTempChannelStartsChangesAndClearsThenTheIndicationIsReset) {
    card(3, 6, "OA-EDFA20");
    lcSuperviseCycle();
    notifications();
    struct Step {
        const char* states;
        int kind, level;
    };
    const Step steps[] = {{"Normal MinorHi Normal Normal", NOTIFY_START, ALARM_LEVEL_HI},
                          {"Normal MajorHiHi Normal Normal", NOTIFY_CHANGE, ALARM_LEVEL_HIHI},
                          {"Normal Normal Normal Normal", NOTIFY_CLEAR, ALARM_LEVEL_NONE}};
    size_t resets = 0;
    for (const Step& st : steps) {
        SCOPED_TRACE(st.states);
        set(3, 20, st.states);
        // Raised anew in each step, since the opcode 41 write that ended the step before has
        // zeroed the module's mask.
        raise(3, 0x0001);
        lcSuperviseCycle();
        auto n = notifications();
        ASSERT_EQ(n.size(), 1u);
        EXPECT_STREQ(n[0].attrLabel, "LaserTempAlarm");
        EXPECT_EQ(n[0].index, 2);
        EXPECT_EQ(n[0].alarm, st.kind);
        EXPECT_EQ(n[0].level, st.level);
        EXPECT_STREQ(n[0].value, "26.5");
        // Served in this pass; the module's indication cleared in the next.
        lcSuperviseCycle();
        // The count covers the whole test, so it must grow by exactly one per step: a second reset
        // for the same alarm would show here as well as a missing one.
        EXPECT_EQ(framesOf(3, 41, kMsgCmdSet).size(), ++resets);
        EXPECT_EQ(framesOf(3, 41, kMsgCmdSet).back().payload, std::string("0", 2));
        EXPECT_EQ(be16(bdInfo[3].latch), 0);
    }
}

// The request reads MinorHi from the module before any pass has seen it. The pass must still
// report a start, because it compares with the state last notified and not with the text last
// read. If reading a state also marked it as notified, the alarm would be lost.
TEST_F(SuperviseTest, StateFirstReadByARequestIsStillNotified) {
    card(3, 6, "OA-EDFA20");
    lcSuperviseCycle();
    notifications();
    set(3, 20, "Normal MinorHi Normal Normal");
    ReqStruct r{};
    r.id = 7;
    std::strcpy(r.attrLabel, "LaserTempAlarm");
    r.index = 2;
    r.slot = 3;
    r.system = 8;
    lcDispatch(&r);
    EXPECT_STREQ(r.value, "MinorHi");
    raise(3, 0x0001);
    lcSuperviseCycle();
    auto n = notifications();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].alarm, NOTIFY_START);
    EXPECT_EQ(n[0].level, ALARM_LEVEL_HI);
}

// The request loop and the supervision thread share the slot records:
// requests served while the passes find, identify and lose the card see it
// whole or not at all.
TEST_F(SuperviseTest, RequestsAreServedWhileThePassesWriteTheInventory) {
    card(3, 6, "OA-EDFA20");
    std::atomic<bool> done{false};
    std::thread supervision([&] {
        for (int pass = 0; pass < 12; pass++) {
            // Passes 2, 5, 8 and 11 see the slot empty and the others see the card, so the record
            // is filled and reset repeatedly while requests read it.
            probes.presence[2] = pass % 3 == 2 ? 1 : 0;  // pulled every third pass
            lcSuperviseCycle();
        }
        done = true;
    });
    const struct {
        const char* label;
        const char* value;
    } asked[] = {{"ModelName", "OA-EDFA20"}, {"LaserTemp", "25.0"}, {"SerialNum", "SN0042"}};
    int requests = 0;
    while (!done) {
        for (const auto& a : asked) {
            ReqStruct r{};
            r.id = 7;
            std::snprintf(r.attrLabel, sizeof r.attrLabel, "%s", a.label);
            r.index = 1;
            r.slot = 3;
            r.system = 8;
            lcDispatch(&r);
            // Depending on the pass under way, a request finds the card or does not; both answers
            // are right. A partly written text or one of another field would fail here. Index 1
            // selects the first temperature, 25.0.
            EXPECT_TRUE(std::strcmp(r.value, a.value) == 0 || std::strcmp(r.value, "NA") == 0)
                << a.label << ": " << r.value;
            requests++;
        }
    }
    supervision.join();
    EXPECT_GT(requests, 0);
    notifications();
}

// A mask bit that belongs to no alarm group must not stay in the record's alarmMask: the
// indication is reset only once nothing is left to serve. 0x0101 mixes a served bit with an
// unserved one, and 0x0100 is then raised alone.
TEST_F(SuperviseTest, UnservedMaskBitsAreDroppedSoTheIndicationIsResetAndLaterAlarmsServed) {
    card(3, 6, "OA-EDFA20");
    lcSuperviseCycle();
    notifications();
    size_t logAt = logSize();
    raise(3, 0x0101);  // 0x0100: no group on any card
    lcSuperviseCycle();
    // The states are still all Normal, so bit 0x0001 is served without a notification and 0x0100
    // is dropped. That leaves 0, and the next pass can send the reset.
    EXPECT_EQ(be16(bdInfo[3].alarmMask), 0);
    lcSuperviseCycle();
    EXPECT_EQ(framesOf(3, 41, kMsgCmdSet).size(), 1u);
    raise(3, 0x0100);
    lcSuperviseCycle();
    lcSuperviseCycle();
    EXPECT_EQ(framesOf(3, 41, kMsgCmdSet).size(), 2u);
    std::string log = logSince(logAt);
    size_t first = log.find("not served");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("not served", first + 1), std::string::npos) << "logged once per module";
    // A later alarm of the module is still served.
    set(3, 20, "MinorLo Normal Normal Normal");
    raise(3, 0x0001);
    lcSuperviseCycle();
    auto n = notifications();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].level, ALARM_LEVEL_LO);
}

// The controller (slot 0) answers the chassis alarm line like any card on
// the chassis bits 4 and 8, with no local alarm bits set: its mask is read
// and its indication reset. The Morvessa controller has no alarm service.
TEST_F(SuperviseTest, ControllerGetsTheAlarmLineCheck) {
    struct Case {
        int slots, chassisBit;
        bool served;
    };
    // All three chassis run against the same peer, whose frames add up. The counts of opcodes 19
    // and 41 are therefore taken just before the alarm is raised, and only their growth is
    // compared.
    for (const Case& c : {Case{8, 8, true}, Case{10, 4, true}, Case{4, 2, false}}) {
        SCOPED_TRACE(c.chassisBit);
        setUpChassis(c.slots, 2, c.chassisBit);
        useEeprom();
        useFakeProbes();
        {
            std::lock_guard<std::mutex> l(m);
            values[0] = {{1, "SN-CTRL"}, {5, "CTRL"}, {3, "2.1"}, {4, "1.0"}};
        }
        lcSuperviseCycle();  // the controller's identity
        const size_t reads = framesOf(0, 19, kMsgCmdGet).size();
        const size_t resets = framesOf(0, 41, kMsgCmdSet).size();
        raise(0, 0x0100);
        lcSuperviseCycle();
        lcSuperviseCycle();
        EXPECT_EQ(framesOf(0, 19, kMsgCmdGet).size() > reads, c.served);
        EXPECT_EQ(framesOf(0, 41, kMsgCmdSet).size() > resets, c.served);
        EXPECT_EQ(be16(bdInfo[0].alarmMask), 0);
    }
    notifications();
}

// Two rules are checked on one text: "NA" in the first token is no state change, and MinorHi in
// the second would be a start but for the download file. The text is stored all the same.
TEST_F(SuperviseTest, NaTokensAndDownloadsAreNotNotifiedButTheStoredStatesFollow) {
    card(3, 6, "OA-EDFA20");
    lcSuperviseCycle();
    notifications();
    set(3, 20, "NA MinorHi Normal Normal");
    { std::ofstream(plat::rootPath("/tmp/download")) << "in progress\n"; }
    raise(3, 0x0001);
    lcSuperviseCycle();
    EXPECT_TRUE(notifications().empty());
    EXPECT_STREQ(bdInfo[3].pair[0].alarm.text, "NA MinorHi Normal Normal");
    // With the download over, the same states are raised again. They give no notification, since
    // the pass during the download already took MinorHi as the state to compare with.
    std::remove(plat::rootPath("/tmp/download").c_str());
    lcSuperviseCycle();  // the reset
    set(3, 20, "NA MinorHi Normal Normal");
    raise(3, 0x0001);
    lcSuperviseCycle();
    EXPECT_TRUE(notifications().empty()) << "a change during a download is never notified";
}

// Supplies are counted from 0 in the probes and from 1 in notifications, so supplyAlarm[1] is
// reported as index 2. Both supplies and fan are told on a change only: the second pass with the
// same alarm stays silent.
TEST_F(SuperviseTest, SuppliesAndFanAreNotifiedOnChange) {
    probes.supplyAlarm[1] = 1;
    lcSuperviseCycle();
    auto n = notifications();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_STREQ(n[0].attrLabel, "PowerAlarm");
    EXPECT_EQ(n[0].index, 2);
    EXPECT_EQ(n[0].alarm, NOTIFY_START);
    EXPECT_EQ(n[0].level, ALARM_LEVEL_MJ);
    EXPECT_STREQ(n[0].value, "NA");
    EXPECT_EQ(n[0].slot, 0);
    lcSuperviseCycle();
    EXPECT_TRUE(notifications().empty());
    probes.supplyAlarm[1] = 0;
    probes.fanAlarm = 1;
    lcSuperviseCycle();
    n = notifications();
    // Within one pass the supplies come before the fan, so the cleared PowerAlarm is first and the
    // new FanAlarm second.
    ASSERT_EQ(n.size(), 2u);
    EXPECT_STREQ(n[0].attrLabel, "PowerAlarm");
    EXPECT_EQ(n[0].alarm, NOTIFY_CLEAR);
    EXPECT_EQ(n[0].level, 0);
    EXPECT_STREQ(n[1].attrLabel, "FanAlarm");
    EXPECT_EQ(n[1].alarm, NOTIFY_START);

    // Three supplies are more than the daemon accepts. Two cycles follow, and the search for a
    // second message shows that it is logged again each time, unlike the "not served" message.
    max_powersupply = 3;
    size_t at = logSize();
    lcSuperviseCycle();
    lcSuperviseCycle();
    std::string log = logSince(at);
    size_t first = log.find("Fatal error, max_powersupply=3 too large");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find("Fatal error", first + 1), std::string::npos) << "every cycle";
}

// ---- slot entries ----

struct EntryCase {
    int chassisBit, slot;
    std::string answer;  // as updateSlotDatabase gets it
    uint32_t type;
    const char* name;
    int info;
};

TEST(SlotEntry, NameAndInfoByChassisLine) {
    // Where the width sits depends on the chassis. On 8 it is the top three bits of byte 0 (2 << 5
    // is 0x40), on 4 the top two (3 << 6 is 0xC0), and on 2 it follows the name and its NUL. On
    // chassis 8 a card of width 2 gives info 2 in slot 3 but 1 in slot 4. An empty slot gives 0.
    const EntryCase cases[] = {
        {8, 3, bytes({2 << 5, 6, ' '}, "OA-EDFA20") + '\0', 6, "OA-EDFA20", 2},
        {8, 4, bytes({2 << 5, 6, ' '}, "OA-EDFA20") + '\0', 6, "OA-EDFA20", 1},
        {4, 4, bytes({3 << 6, 24, ' '}, "VA-EDFA17") + '\0', 24, "VA-EDFA17", 3},
        {4, 4, bytes({1 << 6, 24, ' '}, "VA-EDFA17") + '\0', 24, "VA-EDFA17", 1},
        {2, 3, std::string("MR-RET") + bytes({0, 7, 2, 0}), 11, "MR-RET", 2},
        {2, 3, std::string("MR-RET") + bytes({0, 7, 2, 1}), 11, "MR-RET", 1},
        {2, 3, std::string("MR-RET") + bytes({0, 7}), 11, "MR-RET", 1},  // width past the end
        {8, 3, bytes({0, 255, ' '}, "Empty") + '\0', 255, "Empty", 0},
        // A name of 20 or more characters is cut to 19.
        {8, 2, bytes({0, 3, ' '}, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 3, "ABCDEFGHIJKLMNOPQRS", 1},
    };
    useFakeProbes();
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.chassisBit) + " slot " + std::to_string(c.slot) + " " +
                     c.name);
        lcConfigure(c.chassisBit == 2 ? 4 : 8, 2, c.chassisBit);
        useEeprom();
        auto* a = reinterpret_cast<const uint8_t*>(c.answer.data());
        ASSERT_EQ(updateSlotDatabase(c.slot, c.type, a, c.answer.size()), 0);
        SysSlotEntry e = imageSlot(c.slot);
        EXPECT_EQ(be32(e.cardType), c.type);
        EXPECT_EQ(std::string(e.name, strnlen(e.name, sizeof e.name)), c.name);
        EXPECT_EQ(e.info & 7, c.info);
        // Each write must reach both copies: the entry in the EEPROM image and the one in
        // _sysinfo, whose array starts with slot 1 at element 0.
        EXPECT_EQ(std::memcmp(&e, &_sysinfo.slot[c.slot - 1], 25), 0) << "mirror";
    }
    lcConfigure(8, 2, 8);
    useEeprom();
    // Two bytes end before the name, so the answer is refused with -1. Slot 0 has no entry and
    // gives -1 as well.
    const std::string shortAnswer = bytes({0, 3});
    EXPECT_EQ(updateSlotDatabase(3, 3, reinterpret_cast<const uint8_t*>(shortAnswer.data()), 2),
              -1);
    EXPECT_EQ(updateSlotDatabase(0, 3, reinterpret_cast<const uint8_t*>(shortAnswer.data()), 2),
              -1);
}

TEST(SlotEntry, OnlyFieldsThatDifferFromTheImageAreWritten) {
    useFakeProbes();
    lcConfigure(8, 2, 8);
    useEeprom();
    const std::string answer = bytes({0, 3, ' '}, "OR-PIN") + '\0';
    auto* a = reinterpret_cast<const uint8_t*>(answer.data());
    ASSERT_EQ(updateSlotDatabase(5, 3, a, answer.size()), 0);
    // The image says type 4 is stored while the cells hold 3: a field equal
    // to the image is not written, so the cells keep 3.
    unsigned char* img = get_shm_eepromp();
    // Slot 5 is element 4. The type is stored high byte first, so a small type such as 3 sits in
    // the last of its four bytes, at + 3.
    const size_t at = kSysDbBase + offsetof(SysInfo, slot) + sizeof(SysSlotEntry) * 4;
    img[at + 3] = 4;
    ASSERT_EQ(updateSlotDatabase(5, 4, a, answer.size()), 0);
    std::ifstream cells(plat::eepromWindowFile(), std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(cells)), {});
    ASSERT_GT(all.size(), at + 3);
    EXPECT_EQ(all[at + 3], 3) << "the type equal to the image is not written again";
    // A field that differs is written.
    ASSERT_EQ(updateSlotDatabase(5, 5, a, answer.size()), 0);
    std::ifstream again(plat::eepromWindowFile(), std::ios::binary);
    all.assign((std::istreambuf_iterator<char>(again)), {});
    // The image held 4, so type 5 differs from it and reaches the cells, replacing the 3.
    EXPECT_EQ(all[at + 3], 5);
}

}  // namespace
