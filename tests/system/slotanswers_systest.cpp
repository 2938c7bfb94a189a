// Each slot gets its own module's answers on a whole virtual chassis: on
// Ondessa, while the module in slot 3 answers only after the line-card
// daemon gave up on it, every read of slot 5 right after a read of slot 3
// (through the server queue, a craft session and a web Readback: a value,
// an alarm, a Wavelength, a refused setting) gives
// slot 5's own value or a failed read, never slot 3's, and slot 5's
// identity is its own; on Morvessa two different cards each show their
// own identity and values.
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "chassis.h"
#include "harness.h"
#include "helpers/peer_text.h"
#include "msg/commxml.h"
#include "msg/replies.h"
#include "session.h"
#include "webpost.h"

namespace {

using namespace systest;

constexpr Ms kKnown = 60000ms;  // the supervision runs every 10 s
constexpr Ms kPairs = 40000ms;  // repeated pairs until slot 5 has answered

class SlotAnswersTest : public WebChassisTest {
   protected:
    Proc* client = nullptr;
    std::string clientName;
    int nextId = 900;
    int bit = 0;

    void up(const TypeCase& t, const std::vector<std::string>& cards) {
        bit = t.bit;
        startChassis(t, false, cards);
        ASSERT_FALSE(HasFailure());
        client = &startPeerClient(&clientName);
        ASSERT_FALSE(HasFailure());
    }
    void TearDown() override {
        if (client) stop(*client);
        WebChassisTest::TearDown();
    }

    // One request sent through the server queue, not waited for: its id.
    int post(const char* label, int slot, const char* value = "") {
        ReqStruct r{};
        r.id = nextId++;
        r.index = 1;
        r.slot = slot;
        r.system = bit;
        std::snprintf(r.src, sizeof r.src, "%s", clientName.c_str());
        std::snprintf(r.attrLabel, sizeof r.attrLabel, "%s", label);
        std::snprintf(r.value, sizeof r.value, "%s", value);
        if (!send(*client, "raw " + peertext::escape(createRequestStr(&r)) + "\n")) return -1;
        return r.id;
    }
    // The reply's value to the request of id, or "(none)" when none came.
    std::string reply(int id) {
        std::optional<std::string> found;
        waitUntil(
            [&] {
                found = peerReply(out(*client), id);
                return found.has_value();
            },
            15000ms);
        return found.value_or("(none)");
    }
    std::string ask(const char* label, int slot, const char* value = "") {
        return reply(post(label, slot, value));
    }

    Session& craft(const TypeCase& t) {
        Session& s = openSession(program("sim/launch/chassis"),
                                 {"login", "--root", root(), "--user", "admin"},
                                 std::string(t.type) + "[slot-1] >", false);
        EXPECT_TRUE(s.waitFor(s.prompt, 0, 20000ms)) << s.output;
        return s;
    }
    std::string craftRead(Session& s, const TypeCase& t, int slot, const std::string& line) {
        s.prompt = std::string(t.type) + "[slot-" + std::to_string(slot) + "] >";
        s.command("slot " + std::to_string(slot), 20000ms);
        return s.command(line, 20000ms);
    }
    std::string slotPage(int slot) {
        const std::string n = std::to_string(slot);
        postForm("source=slot&slot-id=" + n + "&username=admin");
        return page("product/slots/slot" + n + "-contents.html");
    }
    std::string webReadback(int slot, const std::string& label) {
        const std::string n = std::to_string(slot);
        postForm("source=slot-command&slot-id=" + n + "&command-name=" + label +
                 "&Submit=Readback&ifIndex=1&username=admin");
        return page("product/slots/slot" + n + "-contents.html");
    }

    // Asks slot 3 for label through the server queue and at once reads
    // slot 5, so that slot 5's exchange follows the one of slot 3 that gave
    // up; again and again until slot 5's module was asked for opcode (not
    // a cached value; 0: a held identity text may answer) and its answer
    // holds its own text. Every answer of slot 5 must
    // be its own or a failed read, never slot 3's.
    void eachPair(const char* what, const char* label, uint16_t opcode,
                  const std::function<std::string()>& read5, const std::string& own,
                  const std::string& other) {
        SCOPED_TRACE(what);
        bool ownSeen = false;
        std::string got;
        waitUntil(
            [&] {
                board({"clear", "5"});
                const int first = post(label, 3);
                got = read5();
                reply(first);
                bool asked = opcode == 0;
                for (const Frame& f : moduleFrames(5)) asked = asked || f.opcode == opcode;
                EXPECT_EQ(got.find(other), std::string::npos) << "slot 5 took slot 3's answer\n"
                                                              << got;
                ownSeen = asked && got.find(own) != std::string::npos;
                return ownSeen || HasFailure();
            },
            kPairs);
        EXPECT_TRUE(ownSeen) << "slot 5 never gave " << own << "; last:\n" << got;
    }
};

TEST_F(SlotAnswersTest, OndessaSlotFiveNeverTakesTheLateAnswersOfSlotThree) {
    up(kOndessa, {"3=OR-PIN"});
    ASSERT_TRUE(waitUntil([&] { return ask("ModelName", 3) == "OR-PIN"; }, kKnown)) << log();
    for (const char* op : {"9 33.3", "2 23.3", "25 Major", "57 0", "6 1310.55"}) {
        std::istringstream in(op);
        std::string code, text;
        in >> code >> text;
        ASSERT_EQ(board({"set", "3", code, text}), "OK\n") << op;
    }
    ASSERT_EQ(board({"fault", "3", "late"}), "OK\n");

    // A card plugged while slot 3 is late is identified as itself.
    ASSERT_EQ(board({"plug", "5", "OT-1550"}), "OK\n");
    for (const char* op : {"9 55.5", "2 25.5", "25 Normal"}) {
        std::istringstream in(op);
        std::string code, text;
        in >> code >> text;
        ASSERT_EQ(board({"set", "5", code, text}), "OK\n") << op;
    }
    std::string model;
    ASSERT_TRUE(waitUntil(
        [&] {
            model = ask("ModelName", 5);
            return model != "NA" && model != "(none)";
        },
        kKnown))
        << log();
    EXPECT_EQ(model, "OT-1550");
    ASSERT_EQ(board({"delay", "5", "300"}), "OK\n");

    auto server = [&](const char* label) { return [=, this] { return ask(label, 5); }; };
    eachPair("ModuleTemp through the server", "ModuleTemp", 9, server("ModuleTemp"), "55.5",
             "33.3");
    eachPair("an alarm through the server", "ModuleTempAlarm", 25, server("ModuleTempAlarm"),
             "Normal", "Major");
    Session& s = craft(kOndessa);
    eachPair(
        "LaserTemp at the craft", "LaserTemp", 2,
        [&] { return craftRead(s, kOndessa, 5, "LaserTemp"); }, "25.5", "23.3");
    EXPECT_NE(s.command("slot", 20000ms).find("Slot 5 - OT-1550"), std::string::npos) << s.output;
    ASSERT_TRUE(waitUntil([&] { return has(slotPage(5), "OT-1550"); }, kKnown)) << slotPage(5);
    eachPair(
        "Wavelength by a web Readback", "Wavelength", 0,
        [&] { return webReadback(5, "Wavelength"); }, "1550.12", "1310.55");

    // A setting that slot 5's module refuses is never reported done, even
    // when slot 3's late acknowledgement comes during its wait.
    ASSERT_EQ(board({"fault", "5", "nak", "57"}), "OK\n");
    for (int i = 0; i < 4; i++) {
        const int first = post("TestPoint", 3, "1 modify 1");
        EXPECT_NE(ask("TestPoint", 5, "1 modify 1"), kAnsSuccessful) << i;
        reply(first);
    }
    // The identity stays the card's own.
    EXPECT_EQ(ask("ModelName", 5), "OT-1550");
    EXPECT_EQ(ask("Wavelength", 5), "1550.12");
}

TEST_F(SlotAnswersTest, MorvessaCardsEachAnswerForTheirOwnSlot) {
    up(kMorvessa, {"2=MR-PIN", "4=MT-1550"});
    ASSERT_EQ(board({"set", "2", "9", "22.2"}), "OK\n");
    ASSERT_EQ(board({"set", "4", "9", "44.4"}), "OK\n");
    ASSERT_TRUE(waitUntil([&] { return ask("ModelName", 4) != "NA"; }, kKnown)) << log();
    ASSERT_TRUE(waitUntil([&] { return ask("ModelName", 2) != "NA"; }, kKnown)) << log();
    struct Row {
        int slot;
        const char *model, *serial, *temp;
    } rows[] = {{2, "MR-PIN", "SN02", "22.2"}, {4, "MT-1550", "SN04", "44.4"}};
    Session& s = craft(kMorvessa);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.model);
        EXPECT_EQ(ask("ModelName", r.slot), r.model);
        EXPECT_EQ(ask("SerialNum", r.slot).rfind(r.serial, 0), 0u);
        EXPECT_EQ(ask("ModuleTemp", r.slot), r.temp);
        const std::string info = craftRead(s, kMorvessa, r.slot, "info");
        EXPECT_TRUE(has(info, r.model)) << info;
        EXPECT_TRUE(has(info, r.serial)) << info;
        EXPECT_TRUE(has(craftRead(s, kMorvessa, r.slot, "ModuleTemp"), r.temp)) << s.output;
        EXPECT_TRUE(
            has(s.command("slot", 20000ms), "Slot " + std::to_string(r.slot) + " - " + r.model))
            << s.output;
        std::string page;
        EXPECT_TRUE(waitUntil(
            [&] {
                page = slotPage(r.slot);
                return has(page, r.model) && has(page, r.serial) && has(page, r.temp);
            },
            kKnown))
            << page;
    }
    EXPECT_FALSE(has(slotPage(4), "MR-PIN")) << slotPage(4);
}

}  // namespace
