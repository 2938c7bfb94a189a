// Cards replaced while the chassis runs: once the line-card daemon has found
// and identified the new card, the craft and its web page show the new
// card's identity and values as for a card plugged at boot, never "NA" and
// never a value of the card pulled before it.
#include <regex>
#include <string>
#include <vector>

#include "chassis.h"
#include "session.h"
#include "webpost.h"

namespace {

using namespace systest;

// The supervision runs every 10 s, the web server's slot monitor every 5 s.
constexpr Ms kFound = 60000ms;

struct ReplaceCase {
    const TypeCase* type;
    // Boot cards of slots 1 and 2, the cards put in their place, and the
    // model name the craft's CardType and the page banner show for each.
    const char* before[2];
    const char* after[2];
    const char* shown[2];
    // The model answer of the slot 2 card is held back until slot 1's card
    // is found: on VORN the gateway then holds the card's inventory but not
    // yet its model, and names the card with its model NA.
    bool holdModel;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) {
    *os << c.type->type;
}

class ReplacedCardTest : public WebChassisTest, public ::testing::WithParamInterface<ReplaceCase> {
   protected:
    Session& login() {
        const std::string prompt = std::string(GetParam().type->type) + "[slot-1] >";
        Session& s = openSession(program("sim/launch/chassis"),
                                 {"login", "--root", root(), "--user", "admin"}, prompt, false);
        EXPECT_TRUE(s.waitFor(s.prompt, 0, 20000ms)) << s.output;
        return s;
    }
    // The craft's answer to a line typed with slot selected.
    static std::string inSlot(Session& s, int slot, const std::string& line) {
        s.prompt = std::string(GetParam().type->type) + "[slot-" + std::to_string(slot) + "] >";
        s.command("slot " + std::to_string(slot));
        return s.command(line);
    }
    static bool untilShown(Session& s, const std::string& text) {
        return waitUntil([&] { return s.command("CardType").find(text) != std::string::npos; },
                         kFound);
    }
    static bool showsNA(const std::string& text) {
        return std::regex_search(text, std::regex("\\bNA\\b"));
    }
};

TEST_P(ReplacedCardTest, ShowsTheNewCardInTheCraftAndOnItsPage) {
    const ReplaceCase& c = GetParam();
    startChassis(*c.type, false,
                 {std::string("1=") + c.before[0], std::string("2=") + c.before[1]});
    ASSERT_FALSE(HasFailure());
    Session& s = login();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(untilShown(
        s, std::string("Slot-1: ") + c.before[0] + "\r\nSlot-2: " + c.before[1] + "\r\n"))
        << s.output;
    // The page of slot 2 read now: the daemon's cache of the pulled card is
    // fresh when the new card comes.
    ASSERT_EQ(postForm("source=slot&slot-id=2&username=admin"), "reply&source=slot&slot-id=2");

    for (int slot : {1, 2}) ASSERT_EQ(board({"pull", std::to_string(slot)}), "OK\n");
    ASSERT_TRUE(untilShown(s, "Slot-1: Empty\r\nSlot-2: Empty\r\n")) << s.output;
    for (int slot : {1, 2})
        ASSERT_EQ(board({"plug", std::to_string(slot), c.after[slot - 1]}), "OK\n");
    // A LaserTemp the pulled card did not have.
    ASSERT_EQ(board({"set", "2", "2", "27.7"}), "OK\n");
    if (c.holdModel) {
        ASSERT_EQ(board({"fault", "2", "silent", "5"}), "OK\n");
    }
    const std::string shown1 = std::string("Slot-1: ") + c.shown[0] + "\r\n";
    ASSERT_TRUE(untilShown(s, shown1)) << s.output;
    if (c.holdModel) {
        ASSERT_EQ(board({"fault", "2", "none"}), "OK\n");
    }
    const std::string shown2 = std::string("Slot-2: ") + c.shown[1] + "\r\n";
    ASSERT_TRUE(untilShown(s, shown2)) << s.output;

    for (int slot : {1, 2}) {
        const std::string model = c.after[slot - 1];
        std::string info;
        EXPECT_TRUE(waitUntil(
            [&] {
                info = inSlot(s, slot, "info");
                return info.find("ModelName:\r\n\t " + model + "\r\n") != std::string::npos;
            },
            kFound))
            << info;
        EXPECT_FALSE(showsNA(info)) << info;
        const std::string status = inSlot(s, slot, "status");
        EXPECT_FALSE(showsNA(status)) << status;

        const std::string n = std::to_string(slot);
        const std::string name = "product/slots/slot" + n + "-contents.html";
        EXPECT_TRUE(postUntil("source=get-slot-page&slot-id=" + n, name,
                              "ModelName</div><div class=\"rSlotTableCell\"><pre>" + model + " ",
                              kFound))
            << page(name);
        const std::string shown = page(name);
        EXPECT_TRUE(has(shown, std::string("Slot ") + n + "&nbsp;&nbsp;|&nbsp;&nbsp;" +
                                   c.shown[slot - 1] + "</td>"))
            << shown;
        EXPECT_FALSE(showsNA(shown)) << shown;
        if (slot == 2) {
            EXPECT_NE(inSlot(s, 2, "LaserTemp").find("27.7"), std::string::npos) << s.output;
            EXPECT_TRUE(has(shown, "<pre>27.7 ")) << shown;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Chassis, ReplacedCardTest,
    ::testing::Values(
        ReplaceCase{
            &kVorn, {"VT-1310", "VR-PIN"}, {"VT-DFBH", "VR-RET"}, {"VT-DFB", "VR-RET"}, true},
        ReplaceCase{
            &kOndessa, {"OT-1310", "OR-PIN"}, {"OT-DFB", "OR-RET"}, {"OT-DFB", "OR-RET"}, false}),
    [](const ::testing::TestParamInfo<ReplaceCase>& i) { return std::string(i.param.type->type); });

}  // namespace
