// Answers reaching the operator as their own: two commands of one card read
// in turn each give their own value at the craft and on the web slot page,
// and after a stall of the line-card daemon the late replies of the
// requests that gave up do not keep the next answers out.
#include <signal.h>
#include <sys/msg.h>

#include <chrono>
#include <string>
#include <thread>

#include "chassis.h"
#include "msg/msgq.h"
#include "session.h"
#include "webpost.h"

namespace {

using namespace systest;
using Clock = std::chrono::steady_clock;

// The supervision runs every 10 s; the web server's slot monitor finds a
// new card within a scan or two.
constexpr Ms kCardKnown = 60000ms;
// Long enough that every request of a craft read or a page times out
// several times over (each waits 2 to 3 s).
constexpr auto kStall = std::chrono::seconds(20);

class RepliesTest : public WebChassisTest {
   protected:
    // An OR-PIN receiver in slot 3 of an Ondessa chassis with its two
    // thresholds, a craft session on it and the card's web page known.
    Session& startWithReceiver() {
        startChassis(kOndessa, false);
        EXPECT_FALSE(HasFailure());
        EXPECT_EQ(board({"plug", "3", "OR-PIN"}), "OK\n");
        EXPECT_EQ(board({"set", "3", "49", "-10.0"}), "OK\n");
        EXPECT_EQ(board({"set", "3", "52", "15.0"}), "OK\n");
        Session& s =
            openSession(program("sim/launch/chassis"),
                        {"login", "--root", root(), "--user", "admin"}, "Ondessa[slot-1] >", false);
        EXPECT_TRUE(s.waitFor(s.prompt, 0, 20000ms)) << s.output;
        s.prompt = "Ondessa[slot-3] >";
        EXPECT_TRUE(waitUntil([&] { return has(s.command("slot 3"), "Slot 3 (OR-PIN) selected"); },
                              kCardKnown))
            << s.output;
        EXPECT_TRUE(waitUntil(
            [&] { return has(page("product/slots/_slot3-contents.html"), "OR-PIN"); }, kCardKnown))
            << log();
        return s;
    }
    std::string slotPage() { return page("product/slots/slot3-contents.html"); }
    // The line-card daemon's pid under the root; 0 when none runs.
    int lcPid() {
        for (const std::string& p : processesUnder(root()))
            if (p.rfind("lc[", 0) == 0) return std::stoi(p.substr(3));
        return 0;
    }
    // Messages waiting on the queue of a key file of the root.
    size_t queued(const char* keyFile) {
        msqid_ds ds{};
        const int q = msgget(keyOf(keyFile), 0);
        return q >= 0 && msgctl(q, IPC_STAT, &ds) == 0 ? size_t(ds.msg_qnum) : 0;
    }
    std::optional<std::string> contactReadback() {
        return postForm(
            "source=system-command&slot-id=0&command-name=SysContact&Submit-System=Readback"
            "&username=admin");
    }
};

// The value a page row shows after the attribute's label.
std::string rowValue(const std::string& page, const std::string& label) {
    const size_t at = page.find(">" + label + "<");
    if (at == std::string::npos) return "(no row " + label + ")";
    return page.substr(at, 400);
}

TEST_F(RepliesTest, TwoThresholdsOfOneCardEachGiveTheirOwnValue) {
    Session& s = startWithReceiver();
    ASSERT_FALSE(HasFailure());
    // Either order, the second read within the cache time of the first.
    for (bool dBmFirst : {true, false}) {
        SCOPED_TRACE(dBmFirst ? "ThresholddBm first" : "ThresholddBmV first");
        const std::string a = s.command(dBmFirst ? "ThresholddBm" : "ThresholddBmV");
        const std::string b = s.command(dBmFirst ? "ThresholddBmV" : "ThresholddBm");
        const std::string& dBm = dBmFirst ? a : b;
        const std::string& dBmV = dBmFirst ? b : a;
        EXPECT_TRUE(has(dBm, "-10.0")) << dBm;
        EXPECT_FALSE(has(dBm, "15.0")) << dBm;
        EXPECT_TRUE(has(dBmV, "15.0")) << dBmV;
        EXPECT_FALSE(has(dBmV, "-10.0")) << dBmV;
    }
    // The web slot page shows each threshold in its own row.
    const bool shown = waitUntil(
        [&] {
            postForm("source=slot&slot-id=3&username=admin");
            const std::string p = slotPage();
            return has(rowValue(p, "ThresholddBm"), "-10.0") &&
                   has(rowValue(p, "ThresholddBmV"), "15.0");
        },
        90000ms);
    EXPECT_TRUE(shown) << rowValue(slotPage(), "ThresholddBm") << "\n--\n"
                       << rowValue(slotPage(), "ThresholddBmV");
}

// The line-card daemon stops for 20 s while a web slot page and craft reads
// are asked; their requests give up, and the daemon answers them all when
// it resumes. The first answers after that are the right ones.
TEST_F(RepliesTest, AfterAStallOfTheLineCardTheFirstAnswersAreRight) {
    Session& s = startWithReceiver();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(waitUntil([&] { return has(s.command("ThresholddBm"), "-10.0"); }, kCardKnown))
        << s.output;
    const std::optional<std::string> contact = contactReadback();
    ASSERT_TRUE(contact);
    ASSERT_TRUE(has(*contact, "SysContact &nbsp;&nbsp;|&nbsp;&nbsp; ")) << *contact;
    ASSERT_FALSE(has(*contact, "NA")) << *contact;
    const int lc = lcPid();
    ASSERT_GT(lc, 0) << ::testing::PrintToString(processesUnder(root()));

    // Web: the slot page asked throughout the stall.
    ASSERT_EQ(::kill(lc, SIGSTOP), 0);
    Clock::time_point stopped = Clock::now();
    std::thread web([&] {
        while (Clock::now() - stopped < kStall) postForm("source=slot&slot-id=3&username=admin");
    });
    // Craft: reads throughout the stall, each one giving up.
    int given = 0;
    while (Clock::now() - stopped < kStall) {
        s.command("ThresholddBm", 20000ms);
        given++;
    }
    ASSERT_EQ(::kill(lc, SIGCONT), 0);
    web.join();
    EXPECT_GE(given, 5);

    // The daemon catches up: every request it still had is answered and
    // the server has passed the answers on.
    ASSERT_TRUE(waitUntil([&] { return queued(kAdcKeyFile) == 0 && queued(kServerKeyFile) == 0; },
                          20000ms));
    const std::string first = s.command("ThresholddBm", 20000ms);
    EXPECT_TRUE(has(first, "-10.0")) << first;
    EXPECT_EQ(contactReadback(), contact);
}

}  // namespace
