// Slot supervision on whole chassis, driven through the board's control
// client, with a registered client collecting the notifications:
// - Ondessa: a card found, written into its slot entry, identified once
//   and announced; its LaserTemp channel notified through start, change
//   and clear, each indication reset; nothing during a download; a pulled
//   card announced "Empty". Hub units behind proxy cards: their inventory
//   lines, addresses, cached answers, alarms and the refused type-18 card,
//   never adopted later.
// - Morvessa: the inventory's own form and the info byte; slot 0 gets no
//   alarm service.
// - VORN: alarms through the gateway, the supplies, the unit's values.
#include <sys/shm.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board.h"
#include "chassis.h"
#include "device/probes.h"
#include "harness.h"
#include "helpers/peer_text.h"
#include "msg/boardinfo.h"
#include "msg/commxml.h"
#include "msg/resptable.h"
#include "msg/shmslot.h"

namespace {

using namespace systest;

constexpr Ms kTwoPasses = 30000ms;  // the supervision runs every 10 s

class SupervisionTest : public ChassisTest {
   protected:
    Proc* client = nullptr;
    std::string clientName;
    int nextId = 700;

    void up(const TypeCase& t, const std::vector<std::string>& cards = {}) {
        addIpcKey(kSlotShmKey);
        startChassis(t, false, cards);
        ASSERT_FALSE(HasFailure());
        client = &startPeerClient(&clientName);
        ASSERT_FALSE(HasFailure());
    }
    void TearDown() override {
        if (client) stop(*client);
        ChassisTest::TearDown();
    }

    std::vector<NotifyStruct> received(long type) {
        std::vector<NotifyStruct> all;
        std::istringstream in(out(*client));
        const std::string mark = "msg " + std::to_string(type) + " ";
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(mark, 0) != 0) continue;
            NotifyStruct n{};
            if (parseResponseStr(peertext::unescape(line.substr(mark.size())).c_str(), &n) == 0)
                all.push_back(n);
        }
        return all;
    }
    // The notifications of label for slot (and system, when not 0) so far.
    std::vector<NotifyStruct> notes(const char* label, int slot, int system = 0) {
        std::vector<NotifyStruct> out;
        for (const NotifyStruct& n : received(2))
            if (std::strcmp(n.attrLabel, label) == 0 && n.slot == slot &&
                (system == 0 || n.system == system))
                out.push_back(n);
        return out;
    }
    // The first notification of label (and system, when not 0) after skip of them.
    std::optional<NotifyStruct> notified(const char* label, int slot, int system = 0,
                                         Ms wait = kTwoPasses, size_t skip = 0) {
        std::optional<NotifyStruct> found;
        waitUntil(
            [&] {
                auto n = notes(label, slot, system);
                if (n.size() <= skip) return false;
                found = n[skip];
                return true;
            },
            wait);
        return found;
    }
    std::optional<NotifyStruct> ask(const char* label, int slot, int system, int index = 1) {
        ReqStruct r{};
        r.id = nextId++;
        r.index = index;
        r.slot = slot;
        r.system = system;
        std::snprintf(r.src, sizeof r.src, "%s", clientName.c_str());
        std::snprintf(r.attrLabel, sizeof r.attrLabel, "%s", label);
        if (!send(*client, "raw " + peertext::escape(createRequestStr(&r)) + "\n"))
            return std::nullopt;
        std::optional<NotifyStruct> found;
        waitUntil(
            [&] {
                for (const NotifyStruct& n : received(1))
                    if (n.id == r.id) {
                        found = n;
                        return true;
                    }
                return false;
            },
            15000ms);
        return found;
    }
    // The slot entry in the unit's EEPROM cells: type, name, info byte.
    std::string entry(int slot) {
        std::string cells = readFile(eepromWindow());
        size_t at = 0x600 + 444 + 28 * size_t(slot - 1);
        if (cells.size() < at + 28) return "";
        uint32_t type = uint32_t(uint8_t(cells[at])) << 24 |
                        uint32_t(uint8_t(cells[at + 1])) << 16 |
                        uint32_t(uint8_t(cells[at + 2])) << 8 | uint8_t(cells[at + 3]);
        std::string name(cells.data() + at + 4, strnlen(cells.data() + at + 4, 20));
        return std::to_string(type) + " " + name + " " + std::to_string(cells[at + 24] & 7);
    }
    // A text of the slot's identity block in the segment of key 567801.
    std::string segmentText(int slot, size_t offset) {
        int id = ::shmget(kSlotShmKey, 0, 0);
        if (id < 0) return "no segment";
        auto* seg = static_cast<const char*>(::shmat(id, nullptr, SHM_RDONLY));
        if (seg == reinterpret_cast<const char*>(-1)) return "no attach";
        const char* e = seg + size_t(slot) * sizeof(BoardInfo) + offset;
        std::string text(e, strnlen(e, 20));
        ::shmdt(seg);
        return text;
    }
    // The module's frames of opcode and command (all commands for -1).
    std::vector<Frame> framesOf(int slot, int opcode, int command = -1) {
        std::vector<Frame> out;
        for (const Frame& f : moduleFrames(slot))
            if (f.opcode == opcode && (command < 0 || f.command == command)) out.push_back(f);
        return out;
    }
    int resets(int slot) { return int(framesOf(slot, 41, 1).size()); }
    // The chassis alarm line as the line-card daemon's probe reads it.
    int alarmLine() {
        InRoot in(root());
        UserInfo u{};
        u.SystemCompat = 8;
        u.slotCount = 8;
        return RdAttnByCh(1536, u);
    }
    std::string value(const std::string& answer) {
        if (answer.rfind("OK ", 0) != 0) return "";
        std::string v = answer.substr(3);
        return v.substr(0, v.find('\n'));
    }
};

TEST_F(SupervisionTest, OndessaCardFoundIdentifiedOnceThenPulled) {
    up(kOndessa);
    board({"plug", "3", "OA-EDFA20"});
    auto n = notified("CardPresence", 3);
    ASSERT_TRUE(n) << log();
    EXPECT_STREQ(n->value, "OA-EDFA20");
    EXPECT_EQ(n->system, 8);
    EXPECT_EQ(n->index, 1);
    EXPECT_EQ(n->alarm, NOTIFY_START);
    EXPECT_EQ(entry(3), "6 OA-EDFA20 1");
    // Identity in the segment, the versions written to the module.
    const std::string serial = value(board({"get", "3", "1"}));
    EXPECT_TRUE(waitUntil([&] {
        return segmentText(3, offsetof(BoardInfo, ModelName)) == "OA-EDFA20" &&
               segmentText(3, offsetof(BoardInfo, SerialNum)) == serial;
    })) << segmentText(3, offsetof(BoardInfo, SerialNum))
        << " vs " << serial;
    // A second pass (the alarm line idle) writes and announces nothing more.
    const size_t inventoryReads = framesOf(3, 37).size();
    board({"set", "3", "9", "33.0"});
    EXPECT_FALSE(waitUntil([&] { return notes("CardPresence", 3).size() > 1; }, 11000ms));
    EXPECT_EQ(framesOf(3, 37).size(), inventoryReads) << "a settled slot costs no exchange";
    auto sw = framesOf(3, 3, 1), hw = framesOf(3, 4, 1);
    ASSERT_EQ(sw.size(), 1u);
    EXPECT_EQ(sw[0].payload, (std::vector<uint8_t>{'1', '.', '2', 0}));
    EXPECT_EQ(hw.size(), 1u);

    // During a download an alarm change is served but not notified.
    addFile(kDownloadFlagPath, "in progress\n");
    board({"set", "3", "20", "Normal", "MinorHi", "Normal", "Normal"});
    board({"alarm", "3", "1"});
    EXPECT_TRUE(waitUntil([&] { return resets(3) == 1; }, kTwoPasses));
    EXPECT_TRUE(notes("LaserTempAlarm", 3).empty());
    ::unlink(path(kDownloadFlagPath).c_str());

    board({"pull", "3"});
    n = notified("CardPresence", 3, 0, kTwoPasses, 1);
    ASSERT_TRUE(n);
    EXPECT_STREQ(n->value, "Empty");
    EXPECT_TRUE(waitUntil([&] { return entry(3) == "255 Empty 0"; })) << entry(3);
}

TEST_F(SupervisionTest, OndessaLaserTempStartsChangesAndClears) {
    up(kOndessa, {"3=OA-EDFA20"});
    ASSERT_TRUE(notified("CardPresence", 3)) << log();
    board({"set", "3", "2", "25.0", "26.5"});
    struct Step {
        const char* states;
        int kind, level;
    };
    const Step steps[] = {{"MinorHi", NOTIFY_START, ALARM_LEVEL_HI},
                          {"MajorHiHi", NOTIFY_CHANGE, ALARM_LEVEL_HIHI},
                          {"Normal", NOTIFY_CLEAR, ALARM_LEVEL_NONE}};
    int served = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.states);
        board({"set", "3", "20", "Normal", s.states, "Normal", "Normal"});
        board({"alarm", "3", "1"});
        EXPECT_TRUE(waitUntil([&] { return alarmLine() == 1; }));
        auto n = notified("LaserTempAlarm", 3, 0, kTwoPasses, size_t(served));
        ASSERT_TRUE(n) << log();
        EXPECT_EQ(n->index, 2);
        EXPECT_EQ(n->alarm, s.kind);
        EXPECT_EQ(n->level, s.level);
        EXPECT_STREQ(n->value, "26.5");
        // The module's indication cleared (opcode 41) and the line released.
        ++served;
        EXPECT_TRUE(waitUntil([&] { return resets(3) == served; }, kTwoPasses));
        EXPECT_TRUE(waitUntil([&] { return alarmLine() == 0; }));
    }
    EXPECT_EQ(notes("LaserTempAlarm", 3).size(), 3u);
}

TEST_F(SupervisionTest, OndessaHubsBehindAOneHubProxyCard) {
    up(kOndessa);
    board({"plug", "3", "OH-PROXY"});
    board({"hub", "plug", "3", "1"});
    board({"hub", "card", "3", "1", "4", "VA-EDFA17", "2"});
    auto hub = notified("CardPresence", 3, 0x304);
    ASSERT_TRUE(hub) << log();
    EXPECT_STREQ(hub->value, "VORN 16");
    auto card = notified("CardPresence", 3, 0x344);
    ASSERT_TRUE(card) << log();
    EXPECT_STREQ(card->value, "VA-EDFA17 24");
    std::string inv = readFile(path("/tmp/_vorn_inventory"));
    ASSERT_EQ(inv.size(), 8u * 57);
    EXPECT_EQ(inv.substr(2 * 57, 57), "            VORN 255 255 255  24  -- 255 255 255 255 255\n");
    // Read once; a second read within 10 s is answered from the database.
    // A read that meets a supervision exchange is answered "NA" and asked
    // again.
    std::optional<NotifyStruct> model;
    EXPECT_TRUE(waitUntil([&] {
        model = ask("ModelName", 3, 0x344);
        return model && std::string(model->value) == "VA-EDFA17";
    })) << (model ? model->value : "(no reply)");
    const size_t reads = framesOf(3, 5).size();
    model = ask("ModelName", 3, 0x344);
    ASSERT_TRUE(model);
    EXPECT_STREQ(model->value, "VA-EDFA17");
    EXPECT_EQ(framesOf(3, 5).size(), reads);

    // A unit's alarm is notified with the hub address.
    board({"hub", "set", "3", "1", "4", "20", "MinorHi"});
    board({"hub", "alarm", "3", "1", "4", "1"});
    auto alarm = notified("LaserTempAlarm", 3, 0x344);
    ASSERT_TRUE(alarm) << log();
    EXPECT_EQ(alarm->alarm, NOTIFY_START);
    EXPECT_EQ(alarm->level, ALARM_LEVEL_HI);

    // A type-18 card beside it is refused: "Major", system 2.
    board({"plug", "5", "OH-PROXY8"});
    // Announced as found first, then refused by the hub support.
    auto refused = notified("CardPresence", 5, 2);
    ASSERT_TRUE(refused) << log();
    EXPECT_EQ(refused->level, ALARM_LEVEL_MJ);
    EXPECT_EQ(refused->system, 2);
    // Named as the system 2 lists the type.
    EXPECT_STREQ(refused->value, "MH-PROXY8");

    // Its hub's inventory change does not make it a proxy card later: its
    // indication is reset, but no hub frame goes to it, no hub of it is
    // announced, and the inventory's line 1 stays empty.
    board({"hub", "plug", "5", "1"});
    EXPECT_TRUE(waitUntil([&] { return resets(5) >= 1; }, kTwoPasses)) << log();
    for (const Frame& f : framesOf(5, 37)) EXPECT_NE(f.kind(), 4) << "a hub Topology read";
    EXPECT_TRUE(notes("CardPresence", 5, 0x104).empty());
    EXPECT_EQ(readFile(path("/tmp/_vorn_inventory")).substr(0, 17), "           Empty ");
}

// Hubs of a type-18 card go on the inventory lines of their own numbers;
// each is polled and has its masks served, its frames and notices carrying
// its own number.
TEST_F(SupervisionTest, OndessaEightHubProxyCardAlone) {
    up(kOndessa);
    board({"plug", "3", "OH-PROXY8"});
    board({"hub", "plug", "3", "1"});
    board({"hub", "plug", "3", "3"});
    board({"hub", "card", "3", "3", "2", "VR-PIN"});
    board({"hub", "card", "3", "1", "5", "VR-PIN"});
    ASSERT_TRUE(notified("CardPresence", 3, 0x104)) << log();
    ASSERT_TRUE(notified("CardPresence", 3, 0x154)) << log();
    ASSERT_TRUE(notified("CardPresence", 3, 0x324)) << log();
    std::string inv = readFile(path("/tmp/_vorn_inventory"));
    ASSERT_EQ(inv.size(), 8u * 57);
    EXPECT_EQ(inv.substr(0, 57), "            VORN 255 255 255 255  22 255 255 255 255 255\n");
    EXPECT_EQ(inv.substr(2 * 57, 57), "            VORN 255  22 255 255 255 255 255 255 255 255\n")
        << "line 3 is hub 3's";
    EXPECT_EQ(inv.substr(57, 17), "           Empty ");

    board({"hub", "set", "3", "3", "2", "20", "MinorHi"});
    board({"hub", "alarm", "3", "3", "2", "1"});
    board({"hub", "set", "3", "1", "5", "20", "MinorHi"});
    board({"hub", "alarm", "3", "1", "5", "1"});
    for (int system : {0x154, 0x324}) {
        auto n = notified("LaserTempAlarm", 3, system);
        ASSERT_TRUE(n) << std::hex << system << log();
        EXPECT_EQ(n->level, ALARM_LEVEL_HI);
    }
    // Hub frames (kind 4) went to hubs 1 and 3 by the address' top bits,
    // never past hub 8.
    for (int op : {19, 37, 46}) {
        SCOPED_TRACE(op);
        std::set<int> hubs;
        for (const Frame& f : framesOf(3, op))
            if (f.kind() == 4) hubs.insert(f.address >> 12);
        EXPECT_TRUE(hubs.count(1) && hubs.count(3)) << ::testing::PrintToString(hubs);
        EXPECT_TRUE(!hubs.empty() && *hubs.begin() >= 1 && *hubs.rbegin() <= 8);
    }
}

TEST_F(SupervisionTest, MorvessaInventoryFormAndNoAlarmServiceForSlotZero) {
    up(kMorvessa);
    // The controller's own alarm bits are set: on Morvessa nobody serves them.
    addFile("/tmp/_local_alm_bits", "20");
    board({"plug", "3", "MA-EDFA20", "2"});
    auto n = notified("CardPresence", 3);
    ASSERT_TRUE(n) << log();
    EXPECT_STREQ(n->value, "MA-EDFA20");
    EXPECT_EQ(n->system, 2);
    EXPECT_EQ(entry(3), "6 MA-EDFA20 1");
    // No mask read reaches the controller unit (slot 0).
    EXPECT_FALSE(waitUntil([&] { return !framesOf(0, 19).empty(); }, 11000ms));
}

TEST_F(SupervisionTest, VornAlarmsThroughTheGatewaySuppliesAndTheUnitsValues) {
    up(kVorn, {"3=VA-EDFA17"});
    ASSERT_TRUE(notified("CardPresence", 3)) << log();
    board({"set", "3", "2", "30.5"});
    board({"set", "3", "20", "MinorHi"});
    board({"alarm", "3", "1"});
    auto n = notified("LaserTempAlarm", 3);
    ASSERT_TRUE(n) << log();
    EXPECT_EQ(n->alarm, NOTIFY_START);
    EXPECT_EQ(n->level, ALARM_LEVEL_HI);
    EXPECT_EQ(n->system, 4);

    board({"psu", "2", "alarm"});
    n = notified("PowerAlarm", 0);
    ASSERT_TRUE(n) << log();
    EXPECT_EQ(n->index, 2);
    EXPECT_EQ(n->alarm, NOTIFY_START);
    EXPECT_EQ(n->level, ALARM_LEVEL_MJ);
    EXPECT_STREQ(n->value, "NA");
    board({"psu", "2", "ok"});
    n = notified("PowerAlarm", 0, 0, kTwoPasses, 1);
    ASSERT_TRUE(n) << log();
    EXPECT_EQ(n->index, 2);
    EXPECT_EQ(n->alarm, NOTIFY_CLEAR);
    EXPECT_EQ(n->level, ALARM_LEVEL_NONE);

    // The unit's temperature and alarm words, through the server, lc-morv
    // and the gateway.
    auto temp = ask("ModuleTemp", 0, 4);
    ASSERT_TRUE(temp);
    EXPECT_STREQ(temp->value, "+35.0");
    auto word = ask("ModuleTempAlarm", 0, 4);
    ASSERT_TRUE(word);
    EXPECT_STREQ(word->value, "Normal");
    auto supplies = ask("PowerAlarm", 0, 4);
    ASSERT_TRUE(supplies);
    EXPECT_STREQ(supplies->value, "Normal");
}

}  // namespace
