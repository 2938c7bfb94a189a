// Craft sessions on a busy VORN chassis: while two registered queue clients
// read and write the cards' settings and a system setting (an EEPROM
// write) without pause, craft sessions log in one after another and read
// the settings of the cards present at once from their first prompt on.
// No such read is ever refused as "not supported".
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chassis.h"
#include "harness.h"
#include "helpers/peer_text.h"
#include "msg/commxml.h"
#include "session.h"
#include "webpost.h"

namespace {

using namespace systest;
using Clock = std::chrono::steady_clock;

constexpr Ms kKnown = 60000ms;  // the supervision identifies cards every 10 s
constexpr Ms kReply = 20000ms;  // a reply of the server under this load

// The soak's length: about two minutes in the plain build, less under the
// sanitizers, whose programs start several times slower.
constexpr Ms kSoak = kThreadSanitizer ? 40000ms : kSanitizer ? 60000ms : 120000ms;

// The cards and, for each, a setting the craft reads.
struct CardRead {
    int slot;
    const char* model;
    const char* line;
};
constexpr CardRead kReads[] = {
    {7, "VR-PIN", "ThresholddBm 1"},
    {5, "VA-EDFA17", "Mode 1"},
    {5, "VA-EDFA17", "Gain 1"},
    {3, "VR-PIN", "ThresholddBm 1"},
};

// What a queue client sends, in turn: reads and writes of the cards'
// settings and the system contact (stored in the system database).
struct Request {
    const char* label;
    int slot;
    const char* value;
};
constexpr Request kLoad[] = {
    {"ThresholddBm", 7, "1 modify -11.0"}, {"Gain", 5, "1"},
    {"SysContact", 0, "soak-contact-a"},   {"ThresholddBm", 3, "1"},
    {"Gain", 5, "1 modify 13.0"},          {"Mode", 5, "1"},
    {"SysContact", 0, "soak-contact-b"},   {"ThresholddBm", 7, "1"},
    {"ThresholddBm", 3, "1 modify -12.0"},
};

class CraftSoakTest : public ChassisTest {
   protected:
    struct Client {
        Proc* proc = nullptr;
        std::string name;
        int nextId = 0;
        long sent = 0;
        long answered = 0;
    };
    Client clients[2];

    void TearDown() override {
        for (Client& c : clients)
            if (c.proc) stop(*c.proc);
        ChassisTest::TearDown();
    }

    static std::streamoff outputSize(const Proc& p) {
        std::ifstream in(p.outPath, std::ios::binary | std::ios::ate);
        return in ? std::streamoff(in.tellg()) : 0;
    }
    static std::string outputFrom(const Proc& p, std::streamoff from) {
        std::ifstream in(p.outPath, std::ios::binary);
        if (!in.seekg(from)) return "";
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Sends one request through the server queue and waits for its reply;
    // the reply's value, or nullopt when none came in time.
    std::optional<std::string> ask(Client& c, const Request& r) {
        ReqStruct q{};
        q.id = c.nextId++;
        q.index = 1;
        q.slot = r.slot;
        q.system = kVorn.bit;
        std::snprintf(q.src, sizeof q.src, "%s", c.name.c_str());
        std::snprintf(q.attrLabel, sizeof q.attrLabel, "%s", r.label);
        std::snprintf(q.value, sizeof q.value, "%s", r.value);
        // Replies to this request come after what the client printed so
        // far: only that part of its growing output is read.
        const std::streamoff from = outputSize(*c.proc);
        std::string text;
        {
            // The request text is built in the library's one buffer.
            std::lock_guard<std::recursive_mutex> lock(commMutex());
            text = createRequestStr(&q);
        }
        if (!send(*c.proc, "raw " + peertext::escape(text) + "\n")) return std::nullopt;
        c.sent++;
        std::optional<std::string> got;
        waitUntil(
            [&] {
                got = peerReply(outputFrom(*c.proc, from), q.id);
                return got.has_value();
            },
            kReply);
        if (got) c.answered++;
        return got;
    }

    Session& login() {
        Session& s = openSession(program("sim/launch/chassis"),
                                 {"login", "--root", root(), "--user", "admin"},
                                 std::string(kVorn.type) + "[slot-1] >", false);
        EXPECT_TRUE(s.waitFor(s.prompt, 0, 30000ms)) << s.output;
        return s;
    }
};

TEST_F(CraftSoakTest, LongVornPresentCardsSettingsAreNeverRefusedUnderLoad) {
    startChassis(kVorn, false, {"3=VR-PIN", "5=VA-EDFA17", "7=VR-PIN"});
    ASSERT_FALSE(HasFailure());
    for (int i = 0; i < 2; i++) {
        clients[i].proc = &startPeerClient(&clients[i].name);
        clients[i].nextId = 1000 + 100000 * i;
        ASSERT_FALSE(HasFailure());
    }
    // Every card identified (its slot entry written) before the soak.
    for (const CardRead& r : kReads)
        ASSERT_TRUE(waitUntil(
            [&] {
                return ask(clients[0], {"ModelName", r.slot, ""}) == r.model;
            },
            kKnown))
            << "slot " << r.slot << " never identified\n"
            << log();

    std::atomic<bool> loadStop{false};
    std::vector<std::thread> load;
    for (Client& c : clients)
        load.emplace_back([&] {
            for (size_t n = 0; !loadStop; n++) ask(c, kLoad[n % std::size(kLoad)]);
        });

    long reads = 0, sessions = 0;
    std::vector<std::string> refused;
    const auto end = Clock::now() + kSoak;
    while (Clock::now() < end && !HasFailure()) {
        Session& s = login();
        if (HasFailure()) break;
        sessions++;
        // From the first prompt on, without a pause.
        for (const CardRead& r : kReads) {
            s.prompt = std::string(kVorn.type) + "[slot-" + std::to_string(r.slot) + "] >";
            s.command("slot " + std::to_string(r.slot), kReply);
            const std::string shown = s.command(r.line, kReply);
            reads++;
            if (has(shown, "not supported"))
                refused.push_back("session " + std::to_string(sessions) + ", slot " +
                                  std::to_string(r.slot) + ": " + shown);
        }
        s.type("logout\n");
        EXPECT_EQ(s.waitExit(kReply), 0) << s.output;
    }
    loadStop = true;
    for (std::thread& t : load) t.join();

    std::ostringstream summary;
    summary << sessions << " sessions, " << reads << " craft reads, " << refused.size()
            << " refused; queue clients sent " << clients[0].sent + clients[1].sent << ", "
            << clients[0].answered + clients[1].answered << " answered";
    std::printf("%s\n", summary.str().c_str());
    EXPECT_GT(sessions, 0);
    std::string first;
    for (size_t i = 0; i < refused.size() && i < 5; i++) first += refused[i] + "\n";
    EXPECT_TRUE(refused.empty()) << summary.str() << "\n" << first;
    // The load ran beside the sessions, its requests answered.
    EXPECT_GT(clients[0].answered + clients[1].answered, 2 * long(std::size(kLoad)))
        << summary.str();
}

}  // namespace
