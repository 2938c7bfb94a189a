// A supervision pass that overruns its period on an Ondessa chassis: seven
// detected cards that answer too late for the line-card daemon (each pass
// spends its handshake waits on them, about 21 s, twice the period, so that
// the overrun shows however late a loaded machine lets the test see the
// frames), beside an eighth card that answers. The passes keep the full period apart after an
// overrun, so a request for the fifth card reaches its module in the pause.
#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "board.h"
#include "chassis.h"
#include "harness.h"
#include "helpers/peer_text.h"
#include "msg/commxml.h"
#include "msg/shmslot.h"

namespace {

using namespace systest;
using Clock = std::chrono::steady_clock;

constexpr int kAnsweringSlot = 5;
// The silent cards, every slot but the answering one, and of them the two
// whose frames the test reads: the first and the last of each pass. A look
// at a card's frames takes a run of the board's control client, so the
// fewer cards looked at, the sooner each is looked at again.
constexpr int kLateSlots[] = {1, 2, 3, 4, 6, 7, 8};
constexpr int kWatchedSlots[] = {1, 8};
constexpr int kLastSlot = 8;
constexpr uint16_t kOpInventory = 37;
constexpr uint16_t kOpAttenuation = 44;

class OverrunTest : public ChassisTest {
   protected:
    Proc* client = nullptr;
    std::string clientName;
    int nextId = 900;

    void TearDown() override {
        if (client) stop(*client);
        ChassisTest::TearDown();
    }

    size_t countOf(int slot, uint16_t opcode) {
        size_t n = 0;
        for (const Frame& f : moduleFrames(slot)) n += f.opcode == opcode && f.command == 0;
        return n;
    }

    // A read through the server as a registered client; the reply's value.
    std::optional<std::string> ask(const char* label, int slot, int index) {
        ReqStruct r{};
        r.id = nextId++;
        r.index = index;
        r.slot = slot;
        r.system = kOndessa.bit;
        std::snprintf(r.src, sizeof r.src, "%s", clientName.c_str());
        std::snprintf(r.attrLabel, sizeof r.attrLabel, "%s", label);
        if (!send(*client, "raw " + peertext::escape(createRequestStr(&r)) + "\n"))
            return std::nullopt;
        std::optional<std::string> found;
        waitUntil(
            [&] {
                found = peerReply(out(*client), r.id);
                return found.has_value();
            },
            15000ms);
        return found;
    }
};

TEST_F(OverrunTest, PassesKeepTheirPeriodAfterAnOverrunAndRequestsGetThrough) {
    addIpcKey(kSlotShmKey);
    const std::string answering = std::to_string(kAnsweringSlot);
    // Without the web server: its own reads of the silent cards would hold
    // the module link and cut the supervision's passes short.
    startChassis(kOndessa, false, {answering + "=OA-EDFA20"}, {"http", "httpd"});
    ASSERT_FALSE(HasFailure());
    client = &startPeerClient(&clientName);
    ASSERT_FALSE(HasFailure());
    std::optional<std::string> before;
    ASSERT_TRUE(waitUntil(
        [&] {
            before = ask("Attenuation", kAnsweringSlot, 2);
            return before && *before != "NA";
        },
        40000ms))
        << "the answering card is not read; " << log();
    ASSERT_NE(*before, "9.5");

    // Seven cards that answer their inventory (so they are detected) and
    // then go silent: every later exchange with them waits out the
    // daemon's 0.5 s, in every pass. Each answers after 300 ms until its
    // inventory read has come, so that it goes silent before its
    // handshake.
    for (int s : kLateSlots) {
        board({"plug", std::to_string(s), "OA-EDFA20"});
        board({"delay", std::to_string(s), "300"});
    }
    bool silent[kLastSlot + 1] = {};
    ASSERT_TRUE(waitUntil(
        [&] {
            bool all = true;
            for (int s : kLateSlots) {
                if (!silent[s] && countOf(s, kOpInventory) > 0) {
                    board({"fault", std::to_string(s), "silent"});
                    silent[s] = true;
                }
                all = all && silent[s];
            }
            return all;
        },
        40000ms))
        << log();

    // The frames the two watched cards receive, each with the time it was first
    // seen. A frame is seen at the first look at its card after it came:
    // up to the time from the start of one look at its card to the end of
    // the next late, which the board's control client stretches to a
    // second or more under the sanitizers, and the looks visit the cards in
    // turn, so a card's frames can be seen after a later card's. Their
    // order is the daemon's own: the sequence number that each request
    // takes in turn. A pass visits the slots in their order, so a frame
    // of a lower slot than the one before it begins the next pass. The
    // board keeps a card's last 64 frames, more than these passes send, but
    // not more than a card plugged early has received by now: a full
    // record would hide its new frames, so each is cleared first.
    size_t counted[kLastSlot + 1] = {};
    for (int s : kWatchedSlots) {
        board({"clear", std::to_string(s)});
        counted[s] = moduleFrames(s).size();
    }
    const auto t0 = Clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - t0).count(); };
    struct Seen {
        double at;
        int slot;
        uint16_t sequence;
    };
    std::vector<Seen> seen;
    double lookedAt[kLastSlot + 1] = {};
    double lookGap = 0;
    struct Pass {
        double first, last;
    };
    std::ostringstream bySlot;
    // The passes of the frames seen so far, in the order of the sequence,
    // which wraps past 0xFFFF: counted from well before the first frame.
    auto passesSeen = [&](bool show) {
        std::vector<Seen> ordered = seen;
        if (!ordered.empty()) {
            const uint16_t base = uint16_t(ordered.front().sequence - 0x4000);
            std::stable_sort(ordered.begin(), ordered.end(), [base](const Seen& a, const Seen& b) {
                return uint16_t(a.sequence - base) < uint16_t(b.sequence - base);
            });
        }
        std::vector<Pass> found;
        int lastSlot = 0;
        for (const Seen& f : ordered) {
            if (found.empty() || f.slot < lastSlot) {
                found.push_back({f.at, f.at});
            } else {
                found.back().first = std::min(found.back().first, f.at);
                found.back().last = std::max(found.back().last, f.at);
            }
            lastSlot = f.slot;
            if (show) bySlot << " " << f.slot << "#" << f.sequence << "@" << f.at;
        }
        return found;
    };
    // At least 50 s, and on until a third pass has begun, so that a whole
    // pass lies between the first and the last seen however long a loaded
    // machine makes them.
    waitUntil(
        [&] {
            for (int s : kWatchedSlots) {
                const double start = seconds();
                const std::vector<Frame> frames = moduleFrames(s);
                const double now = seconds();
                lookGap = std::max(lookGap, now - lookedAt[s]);
                lookedAt[s] = start;
                for (size_t i = counted[s]; i < frames.size(); i++)
                    seen.push_back({now, s, frames[i].sequence});
                counted[s] = std::max(counted[s], frames.size());
            }
            return seconds() > 50 && passesSeen(false).size() >= 3;
        },
        150000ms);
    const std::vector<Pass> passes = passesSeen(true);
    std::ostringstream shown;
    for (const Pass& p : passes) shown << " [" << p.first << " .. " << p.last << "]";
    shown << "; frames seen, slot#sequence@s:" << bySlot.str() << "; longest time between looks "
          << lookGap << " s";
    // Whole passes lie between the first and the last run seen. Each pass
    // starts a period or more after the one before it started; after a
    // pass that overran its period the next one waits the whole period.
    // Seen times are up to lookGap late, so a pass is taken as overrun
    // only when it was seen longer than the period by more than that.
    EXPECT_GE(passes.size(), 3u) << "passes seen:" << shown.str();
    int overruns = 0;
    for (size_t i = 1; i + 1 < passes.size(); i++) {
        EXPECT_GE(passes[i + 1].first - passes[i].first, 9.5 - lookGap)
            << "a pass that started before its period; passes seen:" << shown.str();
        if (passes[i].last - passes[i].first >= 10.0 + lookGap) {
            ++overruns;
            EXPECT_GE(passes[i + 1].first - passes[i].last, 10.0 - lookGap)
                << "a pass that started without its period's pause; passes seen:" << shown.str();
        }
    }
    // The sanitizers change how long the line-card daemon's failed
    // exchanges take: there a pass need not overrun.
    if (!kSanitizer) {
        EXPECT_GT(overruns, 0) << "no pass overran its period:" << shown.str();
    }

    // A value set on the answering card is read from its module, not from
    // the cache, within a minute.
    const size_t reads = countOf(kAnsweringSlot, kOpAttenuation);
    ASSERT_EQ(
        board({"set", answering, std::to_string(kOpAttenuation), "3.0", "9.5"}).rfind("OK", 0), 0u);
    std::optional<std::string> after;
    EXPECT_TRUE(waitUntil(
        [&] {
            after = ask("Attenuation", kAnsweringSlot, 2);
            return after && *after == "9.5";
        },
        60000ms))
        << "last answer " << (after ? *after : "(none)");
    EXPECT_GT(countOf(kAnsweringSlot, kOpAttenuation), reads);
}

}  // namespace
