// Cards whose module answers its inventory but not all the rest (an
// identity text never answered, the value list refused, the serial number
// coming after the gateway's wait), at boot and plugged while the VORN
// chassis runs: the craft lists them under their model and a registered
// client hears their presence within a supervision pass, an alarm raised
// on one is notified, what never came reads NA, and once the module
// answers it all the card reads whole.
#include <atomic>
#include <cstring>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chassis.h"
#include "control.h"
#include "helpers/peer_text.h"
#include "msg/commxml.h"
#include "msg/resptable.h"
#include "session.h"

namespace {

using namespace systest;

// The gateway polls a new card within seconds, the supervision runs every
// 10 s; a loaded machine gets several of its passes.
constexpr Ms kPartsCome = 60000ms;

struct PartialCase {
    const char* name;
    int slot;
    const char* model;
    bool atBoot;
    const char* fault;  // the module's fault and the opcode it hits
    const char* opcode;
    const char* line;   // the craft's line that shows the row never answered
    const char* naRow;  // that row's label
    bool alarm;         // a module temperature alarm raised on it
};

const PartialCase kCases[] = {
    {"boot card, software version never answered", 10, "VT-DFB", true, "silent", "3", "info",
     "SwVer", true},
    {"boot card, value list refused", 1, "VR-RET", true, "nak", "46", "status", "", false},
    {"boot card, serial number late", 9, "VR-APD", true, "late", "1", "info", "SerialNum", false},
    {"plugged card, software version never answered", 4, "VT-DFB", false, "silent", "3", "info",
     "SwVer", true},
    {"plugged card, value list refused", 6, "VR-RET", false, "nak", "46", "status", "", false},
    {"plugged card, serial number late", 7, "VR-APD", false, "late", "1", "info", "SerialNum",
     false},
};

class PartialCardTest : public ChassisTest {
   protected:
    Proc* client = nullptr;
    std::string clientName;

    void TearDown() override {
        if (client) stop(*client);
        ChassisTest::TearDown();
    }

    // One control command sent straight to the board (no client program
    // in between, so that a fault follows its card's plug at once).
    std::string control(const std::string& command) {
        std::string answer;
        if (!boardsim::controlRequest(root(), command, answer)) return "unreachable: " + answer;
        return answer;
    }
    std::string faultOf(const PartialCase& c) {
        return "fault " + std::to_string(c.slot) + " " + c.fault + " " + c.opcode;
    }

    // The notifications of label for slot the client received so far.
    std::vector<NotifyStruct> notes(const char* label, int slot) {
        std::vector<NotifyStruct> all;
        std::istringstream in(out(*client));
        const std::string mark = "msg 2 ";
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(mark, 0) != 0) continue;
            NotifyStruct n{};
            if (parseResponseStr(peertext::unescape(line.substr(mark.size())).c_str(), &n) == 0 &&
                std::strcmp(n.attrLabel, label) == 0 && n.slot == slot)
                all.push_back(n);
        }
        return all;
    }
    std::optional<NotifyStruct> notified(const char* label, int slot) {
        std::optional<NotifyStruct> found;
        waitUntil(
            [&] {
                auto n = notes(label, slot);
                if (n.empty()) return false;
                found = n.front();
                return true;
            },
            kPartsCome);
        return found;
    }

    Session& login() {
        Session& s =
            openSession(program("sim/launch/chassis"),
                        {"login", "--root", root(), "--user", "admin"}, "VORN[slot-1] >", false);
        EXPECT_TRUE(s.waitFor(s.prompt, 0, 20000ms)) << s.output;
        return s;
    }
    static std::string inSlot(Session& s, int slot, const std::string& line) {
        s.prompt = "VORN[slot-" + std::to_string(slot) + "] >";
        s.command("slot " + std::to_string(slot));
        return s.command(line);
    }
    static bool showsNA(const std::string& text) {
        return std::regex_search(text, std::regex("\\bNA\\b"));
    }
    // The row of label in a craft answer reads NA (the label alone: any NA).
    static bool rowReadsNA(const std::string& text, const std::string& label) {
        if (label.empty()) return showsNA(text);
        return std::regex_search(text, std::regex(" " + label + ":\\r\\n\\t NA\\b"));
    }
};

TEST_F(PartialCardTest, ShownNotifiedAndAlarmedWhileIncompleteThenWhole) {
    // The boot cards' faults are set as soon as the launcher has plugged
    // them, before the gateway starts and polls them.
    std::vector<std::string> cards{"2=VT-1550", "3=VR-PIN", "5=VA-EDFA17"};
    for (const PartialCase& c : kCases)
        if (c.atBoot) cards.push_back(std::to_string(c.slot) + "=" + c.model);
    std::atomic<bool> up{false};
    std::vector<std::string> faulted;
    std::thread faults([&] {
        for (const PartialCase& c : kCases) {
            if (!c.atBoot) continue;
            std::string answer;
            waitUntil(
                [&] {
                    answer = control(faultOf(c));
                    return answer.rfind("OK", 0) == 0 || up;
                },
                kChassisUp);
            faulted.push_back(answer);
        }
    });
    startChassis(kVorn, false, cards);
    up = true;
    faults.join();
    ASSERT_FALSE(HasFailure());
    for (const std::string& answer : faulted) ASSERT_EQ(answer, "OK");
    client = &startPeerClient(&clientName);
    ASSERT_FALSE(HasFailure());
    for (const PartialCase& c : kCases)
        if (!c.atBoot) {
            ASSERT_EQ(control("plug " + std::to_string(c.slot) + " " + c.model), "OK") << c.name;
            ASSERT_EQ(control(faultOf(c)), "OK") << c.name;
        }
    for (const PartialCase& c : kCases)
        if (c.alarm) {
            const std::string n = std::to_string(c.slot);
            ASSERT_EQ(control("set " + n + " 25 Major"), "OK");
            ASSERT_EQ(control("alarm " + n + " 0020"), "OK");
        }
    Session& s = login();
    ASSERT_FALSE(HasFailure());

    for (const PartialCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string n = std::to_string(c.slot);
        const std::string listed = "Slot-" + n + ": " + c.model + "\r\n";
        std::string types;
        EXPECT_TRUE(waitUntil(
            [&] {
                types = s.command("CardType");
                return types.find(listed) != std::string::npos;
            },
            kPartsCome))
            << types;
        s.prompt = "VORN[slot-" + n + "] >";
        EXPECT_NE(s.command("slot " + n).find("Slot " + n + " (" + c.model + ") selected"),
                  std::string::npos)
            << s.output;
        // Boot cards were announced before the client registered.
        if (!c.atBoot) {
            auto presence = notified("CardPresence", c.slot);
            ASSERT_TRUE(presence) << out(*client);
            EXPECT_STREQ(presence->value, c.model);
            EXPECT_EQ(presence->alarm, NOTIFY_START);
        }
        if (c.alarm) {
            auto alarm = notified("ModuleTempAlarm", c.slot);
            ASSERT_TRUE(alarm) << out(*client);
            EXPECT_EQ(alarm->alarm, NOTIFY_START);
            EXPECT_EQ(alarm->system, kVorn.bit);
        }
        const std::string shown = inSlot(s, c.slot, c.line);
        EXPECT_TRUE(rowReadsNA(shown, c.naRow)) << shown;
    }

    // The modules answer in full: each card reads whole.
    for (const PartialCase& c : kCases)
        ASSERT_EQ(control("fault " + std::to_string(c.slot) + " none"), "OK");
    for (const PartialCase& c : kCases) {
        SCOPED_TRACE(c.name);
        for (const char* line : {"info", "status"}) {
            std::string shown;
            EXPECT_TRUE(waitUntil(
                [&] {
                    shown = inSlot(s, c.slot, line);
                    const std::string model = std::string("ModelName:\r\n\t ") + c.model;
                    return !showsNA(shown) && (std::strcmp(line, "status") == 0 ||
                                               shown.find(model) != std::string::npos);
                },
                kPartsCome))
                << line << "\n"
                << shown;
        }
    }
}

}  // namespace
