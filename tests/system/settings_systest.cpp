// What a module's settings take, on each multi-slot chassis: a value
// outside the choices or the range that the card's page offers, or a word
// where a number goes, is refused through the craft and the web and the
// module keeps its value; a value it offers is taken.
#include <string>
#include <vector>

#include "chassis.h"
#include "harness.h"
#include "msg/replies.h"
#include "session.h"
#include "webpost.h"

// A namespace of its own: the test programs are built as unity files.
namespace settingsys {
namespace {

using namespace systest;

constexpr const char* kAdminPassword = "Set-pw.452";
// The supervision runs every 10 s, the slot monitor every few seconds.
constexpr Ms kCardKnown = 60000ms;

struct SettingsCase {
    const TypeCase* type;
    const char* model;  // an amplifier of the line, in slot 3
    bool gainSet;       // its file offers GainSet, linked to Mode
};

void PrintTo(const SettingsCase& c, std::ostream* os) {
    *os << c.type->type;
}

// One setting line of slot 3 and the opcode of the value it writes.
struct Write {
    std::string line;  // "<label> 1 modify <value>"
    int opcode;
    bool taken;
    std::string heldAs = "";  // the module's spelling, when not the value written
};

class SettingsTest : public WebChassisTest, public ::testing::WithParamInterface<SettingsCase> {
   protected:
    // The module's value of an opcode in slot 3 ("OK 14.0" without "OK ").
    std::string held(int opcode) {
        const std::string a = board({"get", "3", std::to_string(opcode)});
        return a.rfind("OK ", 0) == 0 ? a.substr(3, a.find('\n') - 3) : a;
    }
    static std::string firstToken(const std::string& text) {
        return text.substr(0, text.find(' '));
    }
    // The value of a write, the last word of its line.
    static std::string valueOf(const std::string& line) { return line.substr(line.rfind(' ') + 1); }
};

TEST_P(SettingsTest, TakesOnlyWhatTheCardOffersThroughTheCraftAndTheWeb) {
    const SettingsCase& c = GetParam();
    const std::string slot3 = std::string("3=") + c.model;
    startChassis(*c.type, false, {slot3}, {}, {{"ZELV_ADMIN_PASSWORD", kAdminPassword}});
    ASSERT_FALSE(HasFailure());

    const std::string prompt = std::string(c.type->type) + "[slot-3] >";
    Session& s =
        openSession(program("sim/launch/chassis"), {"login", "--root", root(), "--user", "admin"},
                    std::string(c.type->type) + "[slot-1] >", false);
    ASSERT_TRUE(s.waitFor(s.prompt, 0, 20000ms)) << s.output;
    ASSERT_TRUE(waitUntil(
        [&] { return has(s.command("slot"), std::string("Slot 3 - ") + c.model); }, kCardKnown))
        << s.output;
    s.prompt = prompt;
    ASSERT_TRUE(has(s.command("slot 3"), "selected")) << s.output;

    // The module starts with Mode 1, so GainSet's range is that of group 1
    // (14 to 23); 12 is within group 0's only.
    std::vector<Write> writes = {
        {"Mode 1 modify 7", 50, false},         {"Mode 1 modify one", 50, false},
        {"Gain 1 modify abc", 15, false},       {"Gain 1 modify 13.5dB", 15, false},
        {"OPoutPower 1 modify 25", 18, false},  {"OPoutPower 1 modify -1", 18, false},
        {"Attenuation 1 modify 7", 44, false},  {"Attenuation 1 modify x", 44, false},
        {"Gain 1 modify 13.5", 15, true},       {"OPoutPower 1 modify 20", 18, true},
        {"Attenuation 1 modify 3.0", 44, true}, {"Attenuation 1 modify 6", 44, true, "6.0"},
    };
    if (c.gainSet) {
        writes.insert(writes.end(), {
                                        {"GainSet 1 modify 28", 56, false},
                                        {"GainSet 1 modify 12", 56, false},
                                        {"GainSet 1 modify 20", 56, true},
                                        {"Mode 1 modify 0", 50, true},
                                        {"GainSet 1 modify 12", 56, true},
                                    });
    } else {
        writes.push_back({"Mode 1 modify 0", 50, true});
    }
    for (const Write& w : writes) {
        SCOPED_TRACE(w.line);
        const std::string before = held(w.opcode);
        // A write that meets the gateway's bus busy is answered "Request
        // sent" and may not have reached the module: the operator asks again.
        std::string shown;
        waitUntil(
            [&] {
                shown = s.command(w.line, 20000ms);
                return !has(shown, kAnsRequestSent);
            },
            10000ms);
        if (w.taken) {
            EXPECT_TRUE(has(shown, "Successful")) << shown;
            EXPECT_EQ(firstToken(held(w.opcode)), w.heldAs.empty() ? valueOf(w.line) : w.heldAs);
        } else {
            EXPECT_FALSE(has(shown, "Successful")) << shown;
            EXPECT_TRUE(has(shown, "Invalid Input")) << shown;
            EXPECT_EQ(held(w.opcode), before);
        }
    }

    // The same through the web, as a browser posts the slot page's forms:
    // the free-text form of Gain and the range of OPoutPower (a value taken
    // first: the web server knows the card's table).
    ASSERT_TRUE(waitUntil(
        [&] {
            return has(page("product/slots/_slot3-contents.html"), c.model) ||
                   has(page("product/slots/slot3-contents.html"), c.model);
        },
        kCardKnown));
    const std::string form = "source=slot-command&slot-id=3&ifIndex=1&Submit=Submit&command-name=";
    const struct {
        std::string fields;
        int opcode;
        std::string value;
        bool taken;
    } posts[] = {
        {form + "OPoutPower&amount2231=5&cvalue2231=5", 18, "5", true},
        {form + "Gain&cvalue=abc", 15, "abc", false},
        {form + "OPoutPower&amount2231=25&cvalue2231=25", 18, "25", false},
    };
    const std::string login = std::string("admin:") + kAdminPassword;
    for (const auto& p : posts) {
        SCOPED_TRACE(p.fields);
        const std::string before = held(p.opcode);
        // Answered by the slot's page, where the browser is sent next.
        const WebAnswer a = webPost(login, p.fields);
        EXPECT_EQ(a.status, 303) << a.body;
        if (p.taken)
            EXPECT_EQ(firstToken(held(p.opcode)), p.value);
        else
            EXPECT_EQ(held(p.opcode), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Chassis, SettingsTest,
                         ::testing::Values(SettingsCase{&kVorn, "VA-EDFA17", false},
                                           SettingsCase{&kMorvessa, "MA-EDFA17", true},
                                           SettingsCase{&kOndessa, "OA-EDFA17", true}),
                         [](const auto& info) { return std::string(info.param.type->type); });

}  // namespace
}  // namespace settingsys
