// Each slot gets its own module's answers on a whole virtual chassis: on
// Ondessa, while the module in slot 3 answers only after the line-card
// daemon gave up on it, every read of slot 5 right after a read of slot 3
// (through the server queue, a craft session and a web Readback: a value,
// an alarm, a Wavelength, a refused setting) gives
// slot 5's own value or a failed read, never slot 3's, and slot 5's
// identity is its own; on Morvessa two different cards each show their
// own identity and values; on VORN a setting the module refuses is never
// confirmed by the late answer of an earlier setting, and a held write
// never overwrites a newer one reported "Successful" nor is lost to a write
// of the setting's other channel; a read right after a
// "Successful" setting shows it, on VORN and Morvessa.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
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
    // Its index is the channel that begins the value ("2 modify 10.5"), as
    // the craft sends it, or 1.
    int post(const char* label, int slot, const char* value = "") {
        ReqStruct r{};
        r.id = nextId++;
        r.index = value[0] >= '1' && value[0] <= '9' ? std::atoi(value) : 1;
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
    // Lines of the root's log that hold line.
    int logCount(const std::string& line) {
        const std::string text = log();
        int n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    }
    // The value the module of slot holds for opcode.
    std::string held(int slot, int opcode) {
        std::string a = board({"get", std::to_string(slot), std::to_string(opcode)});
        a = a.substr(0, a.find('\n'));
        return a.rfind("OK ", 0) == 0 ? a.substr(3) : a;
    }
    // The server queue and a craft session, each writing or reading a line
    // of a label's arguments ("1 modify 13.5", "1") for a slot.
    struct Path {
        const char* what;
        std::function<std::string(const char* label, int slot, const std::string& args)> send;
    };
    std::vector<Path> paths(Session& s, const TypeCase& t) {
        return {
            {"server queue",
             [this](const char* label, int slot, const std::string& args) {
                 return ask(label, slot, args.c_str());
             }},
            {"craft session",
             [this, &s, &t](const char* label, int slot, const std::string& args) {
                 return craftRead(s, t, slot, std::string(label) + " " + args);
             }},
        };
    }

    // With a PIN receiver in slot 3 and an amplifier in slot amp, both
    // identified: a read right after a "Successful" setting shows the value
    // written, though the row was read (and cached) just before.
    void readsBackAtOnce(const std::vector<Path>& ways, int amp) {
        struct Row {
            const char* label;
            int slot;
            const char* values[2];  // one per path
        } rows[] = {{"ThresholddBm", 3, {"-12.5", "-13.5"}}, {"Gain", amp, {"13.5", "12.5"}}};
        for (size_t k = 0; k < ways.size() && k < 2; ++k) {
            const Path& p = ways[k];
            for (const Row& r : rows) {
                SCOPED_TRACE(std::string(p.what) + ", " + r.label);
                const std::string before = p.send(r.label, r.slot, "1");
                EXPECT_FALSE(has(before, r.values[k])) << before;
                // Asked again while the gateway's bus is busy ("Request sent").
                const std::string write = std::string("1 modify ") + r.values[k];
                EXPECT_TRUE(waitUntil(
                    [&] { return has(p.send(r.label, r.slot, write), kAnsSuccessful); }, 10000ms));
                const std::string after = p.send(r.label, r.slot, "1");
                EXPECT_TRUE(has(after, r.values[k])) << after;
            }
        }
    }
    void upIdentified(const TypeCase& t, const std::string& pin, int amp,
                      const std::string& amplifier) {
        up(t, {"3=" + pin, std::to_string(amp) + "=" + amplifier});
        ASSERT_FALSE(HasFailure());
        ASSERT_TRUE(waitUntil([&] { return ask("ModelName", 3) == pin; }, kKnown)) << log();
        ASSERT_TRUE(waitUntil([&] { return ask("ModelName", amp) == amplifier; }, kKnown)) << log();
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

// On VORN the gateway gives up on slot 3's write after its 200 ms wait
// while the module applies it and acknowledges late; the operator's next
// write to the same setting, which the module refuses, comes a gap later.
// The late acknowledgement of the first write never confirms the refused
// one, the module keeps the value of the last write reported
// "Successful", and a write the module takes after a refused one is
// reported "Successful": through the server queue and a craft session.
// A write that finds the bus held by the polling is answered as not done
// and sent after the next exchange; the test waits until it has gone out.
TEST_F(SlotAnswersTest, VornRefusedSettingIsNeverConfirmedByAnEarlierLateAnswer) {
    up(kVorn, {"3=VR-PIN"});
    ASSERT_TRUE(waitUntil([&] { return ask("ModelName", 3) == "VR-PIN"; }, kKnown)) << log();
    Session& s = craft(kVorn);
    auto count = [&](const std::string& line) {
        const std::string text = log();
        int n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    };
    const std::string pushed = "msg_PushSendQueue: opcode 49, slot 3";
    const std::string popped = "msg_PopSendQueue: write opcode 49, slot 3";
    struct Path {
        const char* what;
        std::function<std::string(const std::string&)> send;
    } paths[] = {
        {"server queue", [&](const std::string& v) { return ask("ThresholddBm", 3, v.c_str()); }},
        {"craft session",
         [&](const std::string& v) { return craftRead(s, kVorn, 3, "ThresholddBm " + v); }},
    };
    // One write; *deferred tells whether it found the bus busy, in which
    // case it has gone out to the module when this returns.
    auto write = [&](const Path& p, const std::string& value, bool* deferred) {
        const int before = count(pushed);
        const std::string answer = p.send("1 modify " + value);
        *deferred = count(pushed) > before;
        if (*deferred) {
            EXPECT_TRUE(waitUntil([&] { return count(popped) >= count(pushed); }, 10000ms));
        }
        return answer;
    };
    auto held = [&] {
        const std::string a = board({"get", "3", "49"});
        return a.substr(0, a.find('\n'));
    };
    int n = 0;
    for (const Path& p : paths) {
        for (int gapMs : {250, 450, 700}) {
            for (int round = 0; round < 2; ++round, ++n) {
                SCOPED_TRACE(std::string(p.what) + ", gap " + std::to_string(gapMs) + " ms");
                const std::string digit = std::to_string(n % 10);
                bool deferred = false;
                ASSERT_EQ(board({"fault", "3", "late", "49"}), "OK\n");
                write(p, "-1" + digit + ".5", &deferred);
                // The operator's pause between the two writes: the moment
                // the second one meets the first one's late answer.
                std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
                ASSERT_EQ(board({"fault", "3", "nak", "49"}), "OK\n");
                const std::string refused = "-2" + digit + ".5";
                EXPECT_FALSE(has(write(p, refused, &deferred), kAnsSuccessful)) << s.output;
                ASSERT_EQ(board({"fault", "3", "none"}), "OK\n");
                EXPECT_FALSE(has(held(), refused));
                const std::string taken = "-3" + digit + ".5";
                const std::string answer = write(p, taken, &deferred);
                if (!deferred) {
                    EXPECT_TRUE(has(answer, kAnsSuccessful)) << s.output;
                }
                EXPECT_TRUE(has(held(), taken)) << held();
            }
        }
    }
}

// A read right after a "Successful" setting shows it, through the server
// queue and a craft session, on VORN, where the gateway answers reads from
// its module database. Then a silent module in slot 5 holds the bus for
// the whole wait of each of its polls, so a write of slot 3 meanwhile is
// held; the operator's newer write of the same setting a gap later either
// goes out and is reported "Successful", or is held in its place. The held
// write never reaches the module after the newer one: the module holds the
// newer value when it is reported "Successful" and keeps it.
TEST_F(SlotAnswersTest, VornSettingReadsAtOnceAndAHeldWriteNeverOverwritesANewerOne) {
    upIdentified(kVorn, "VR-PIN", 5, "VA-EDFA17");
    Session& s = craft(kVorn);
    const std::vector<Path> ways = paths(s, kVorn);
    readsBackAtOnce(ways, 5);

    ASSERT_EQ(board({"fault", "5", "silent"}), "OK\n");
    const std::string pushed = "msg_PushSendQueue: opcode 49, slot 3";
    // Write frames of opcode 49 that reached slot 3's module, oldest first.
    auto writes = [&] {
        std::vector<std::string> out;
        for (const Frame& f : moduleFrames(3))
            if (f.opcode == 49 && f.command == 1 && f.payload.size() > 2)
                out.emplace_back(reinterpret_cast<const char*>(f.payload.data() + 2),
                                 strnlen(reinterpret_cast<const char*>(f.payload.data() + 2),
                                         f.payload.size() - 2));
        return out;
    };
    int n = 0;
    for (const Path& p : ways) {
        for (int gapMs : {0, 120, 250}) {
            SCOPED_TRACE(std::string(p.what) + ", gap " + std::to_string(gapMs) + " ms");
            const std::string digit = std::to_string(n++ % 10);
            const std::string older = "-1" + digit + ".5", newer = "-2" + digit + ".5";
            ASSERT_EQ(board({"clear", "3"}), "OK\n");
            // The older write, again until one is held.
            ASSERT_TRUE(waitUntil(
                [&] {
                    const int before = logCount(pushed);
                    p.send("ThresholddBm", 3, "1 modify " + older);
                    return logCount(pushed) > before;
                },
                15000ms))
                << log();
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
            const bool successful =
                has(p.send("ThresholddBm", 3, "1 modify " + newer), kAnsSuccessful);
            if (successful) {
                EXPECT_EQ(held(3, 49), newer) << "held write after a Successful one";
            }
            // Whichever way the newer write went, the module ends with it,
            // and no write of the older value follows the newer one.
            EXPECT_TRUE(waitUntil([&] { return held(3, 49) == newer; }, 5000ms)) << held(3, 49);
            const std::vector<std::string> w = writes();
            auto last = std::find(w.rbegin(), w.rend(), "1 " + newer);
            ASSERT_NE(last, w.rend()) << "the newer write never reached the module";
            EXPECT_EQ(std::find(w.rbegin(), last, "1 " + older), last)
                << "older write after the newer";
        }
    }
}

// With slot 3's module answering in 150 ms, which the gateway still takes,
// its polls hold the bus now and then, so a write of slot 5 meanwhile is
// held. A write of the setting's other channel right after it (asked again
// while it is not done) never takes the held one's place: the module ends
// with both channels written, every round.
TEST_F(SlotAnswersTest, VornHeldWriteOfOneChannelOutlivesAWriteOfTheOther) {
    upIdentified(kVorn, "VR-PIN", 5, "VA-EDFA17");
    Session& s = craft(kVorn);
    const std::vector<Path> ways = paths(s, kVorn);
    ASSERT_EQ(board({"delay", "3", "150"}), "OK\n");
    const std::string pushed = "msg_PushSendQueue: opcode 18, slot 5";
    int n = 0;
    for (const Path& p : ways) {
        for (int round = 0; round < 3; ++round, ++n) {
            SCOPED_TRACE(std::string(p.what) + ", round " + std::to_string(round));
            const std::string tenth = "." + std::to_string(n % 10);
            const std::string two = std::to_string(n % 9 + 10) + tenth;
            // Channel 1, again until one is held, each time a value of its
            // own: the module must end with the held one, not an earlier one.
            std::string one;
            int attempt = 0;
            ASSERT_TRUE(waitUntil(
                [&] {
                    one = std::to_string(attempt++ % 9 + 1) + tenth;
                    const int before = logCount(pushed);
                    p.send("OPoutPower", 5, "1 modify " + one);
                    return logCount(pushed) > before;
                },
                30000ms))
                << log();
            // Channel 2 at once, again while the answer is "Request sent".
            std::string answer;
            ASSERT_TRUE(waitUntil(
                [&] {
                    answer = p.send("OPoutPower", 5, "2 modify " + two);
                    return !has(answer, kAnsRequestSent);
                },
                15000ms));
            EXPECT_TRUE(has(answer, kAnsSuccessful)) << answer;
            EXPECT_TRUE(waitUntil([&] { return held(5, 18) == one + " " + two; }, 5000ms))
                << held(5, 18);
        }
    }
}

TEST_F(SlotAnswersTest, MorvessaSettingReadsAtOnce) {
    upIdentified(kMorvessa, "MR-PIN", 4, "MA-EDFA17");
    Session& s = craft(kMorvessa);
    readsBackAtOnce(paths(s, kMorvessa), 4);
}

}  // namespace
