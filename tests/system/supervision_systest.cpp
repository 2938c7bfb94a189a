// Slot supervision on a whole Ondessa chassis: a card plugged with the
// board's control client is found, written into its slot entry and
// announced; its alarm is notified and the module's indication cleared; a
// pulled card is announced "Empty". Hub units behind a one-hub proxy card
// appear on their inventory line and answer hub-unit requests.
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "chassis.h"
#include "harness.h"
#include "helpers/peer_text.h"
#include "msg/commxml.h"

namespace {

using namespace systest;

constexpr Ms kTwoPasses = 30000ms;  // the supervision runs every 10 s

class SupervisionTest : public ChassisTest {
   protected:
    Proc* client = nullptr;
    std::string clientName;
    int nextId = 700;

    void SetUp() override {
        ChassisTest::SetUp();
        startChassis(kOndessa, false);
        ASSERT_FALSE(HasFailure());
        client = &start(program("tests/system/server_peer"), {"clnt", "--pid-name"});
        ASSERT_TRUE(waitForOutput(*client, "registered clnt")) << out(*client);
        std::istringstream in(out(*client));
        std::string word;
        in >> word >> clientName;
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
    // The first notification of label (and system, when not 0) after skip of them.
    std::optional<NotifyStruct> notified(const char* label, int slot, int system = 0,
                                         Ms wait = kTwoPasses, size_t skip = 0) {
        std::optional<NotifyStruct> found;
        waitUntil(
            [&] {
                size_t seen = 0;
                for (const NotifyStruct& n : received(2))
                    if (std::strcmp(n.attrLabel, label) == 0 && n.slot == slot &&
                        (system == 0 || n.system == system) && seen++ == skip) {
                        found = n;
                        return true;
                    }
                return false;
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
        waitUntil([&] {
            for (const NotifyStruct& n : received(1))
                if (n.id == r.id) {
                    found = n;
                    return true;
                }
            return false;
        });
        return found;
    }
    // The slot entry in the unit's EEPROM cells: type, name, info byte.
    std::string entry(int slot) {
        std::string cells = readFile(path("/dev/mem-eeprom"));
        size_t at = 0x600 + 444 + 28 * size_t(slot - 1);
        if (cells.size() < at + 28) return "";
        uint32_t type = uint32_t(uint8_t(cells[at])) << 24 |
                        uint32_t(uint8_t(cells[at + 1])) << 16 |
                        uint32_t(uint8_t(cells[at + 2])) << 8 | uint8_t(cells[at + 3]);
        std::string name(cells.data() + at + 4, strnlen(cells.data() + at + 4, 20));
        return std::to_string(type) + " " + name + " " + std::to_string(cells[at + 24] & 7);
    }
};

TEST_F(SupervisionTest, CardFoundAlarmNotifiedAndPulledCardAnnounced) {
    board({"plug", "3", "OA-EDFA20"});
    auto n = notified("CardPresence", 3);
    ASSERT_TRUE(n) << log();
    EXPECT_STREQ(n->value, "OA-EDFA20");
    EXPECT_EQ(n->system, 8);
    EXPECT_EQ(entry(3), "6 OA-EDFA20 1");

    board({"set", "3", "2", "25.0", "26.5"});
    board({"set", "3", "20", "Normal", "MinorHi", "Normal", "Normal"});
    board({"alarm", "3", "1"});
    n = notified("LaserTempAlarm", 3);
    ASSERT_TRUE(n) << log();
    EXPECT_EQ(n->index, 2);
    EXPECT_EQ(n->alarm, NOTIFY_START);
    EXPECT_EQ(n->level, ALARM_LEVEL_HI);
    EXPECT_STREQ(n->value, "26.5");
    // The module's indication is cleared (opcode 41) once the group is served.
    EXPECT_TRUE(waitUntil(
        [&] {
            return board({"frames", "3"}).find("0029") != std::string::npos;
        },
        kTwoPasses));

    board({"pull", "3"});
    n = notified("CardPresence", 3, 0, kTwoPasses, 1);
    ASSERT_TRUE(n);
    EXPECT_STREQ(n->value, "Empty");
    EXPECT_TRUE(waitUntil([&] { return entry(3) == "255 Empty 0"; })) << entry(3);
}

TEST_F(SupervisionTest, HubBehindAOneHubProxyCard) {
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
    auto model = ask("ModelName", 3, 0x344);
    ASSERT_TRUE(model);
    EXPECT_STREQ(model->value, "VA-EDFA17");
}

}  // namespace
