// The board's clock devices with the server: the system clock set from the
// RTC at start, a server that runs on without RTC or watchdog, the
// watchdog kicked every second and its expiry once the server is gone; and
// the simulated RTC itself (kept across restarts, refusing bad times).
#include <signal.h>
#include <unistd.h>

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "board.h"
#include "control.h"
#include "harness.h"
#include "platform/wallclock.h"

namespace {

using systest::kCommonDef;
using systest::Proc;
using systest::waitUntil;
using namespace std::chrono_literals;

// One journal line split in two: its time in milliseconds and the rest of the line, which may hold
// several words.
struct Event {
    long long ms;
    std::string what;
};

class ClockTest : public systest::BoardTest {
   protected:
    // TZ is UTC so that local time in the server agrees with the timegm() value a test compares
    // with. A failed start is only recorded, since ASSERT_ macros need a void function; the test
    // goes on with the returned process.
    Proc& startServer() {
        addFile(kCommonDef, systest::readFile(std::string(ZELV_SOURCE_DIR) +
                                              "/tests/system/data/server_def.xml"));
        Proc& s = start(systest::program("server/server"), {kCommonDef}, {{"TZ", "UTC"}});
        EXPECT_TRUE(waitForLog("server started")) << "server did not start\n" << err(s);
        return s;
    }

    // The watchdog's journal, oldest first.
    std::vector<Event> journal() {
        std::istringstream in(ctl("watchdog"));
        std::vector<Event> out;
        std::string line;
        // Dropped before the loop, because its first word is no number and would fail the read of
        // ms.
        std::getline(in, line);  // "OK started|stopped ..."
        while (std::getline(in, line)) {
            std::istringstream words(line);
            Event e;
            words >> e.ms;
            // Skips the blank after the number, then takes the whole rest: "1200 watchdog expired"
            // gives 1200 and "watchdog expired".
            std::getline(words >> std::ws, e.what);
            out.push_back(e);
        }
        return out;
    }
    // Compares the whole text, so "kick" does not match a longer entry that contains it.
    static int count(const std::vector<Event>& j, const std::string& what) {
        int n = 0;
        for (const Event& e : j) n += e.what == what;
        return n;
    }
    int logCount(const std::string& text) {
        std::istringstream in(log());
        int n = 0;
        // Counts lines, not occurrences: a line holding the text twice adds one.
        for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos;
        return n;
    }
    time_t wallTime() {
        systest::InRoot in(root());
        return plat::wallTime();
    }
};

TEST_F(ClockTest, ServerSetsTheSystemClockFromTheRtc) {
    startBoard("Ondessa");
    ASSERT_EQ(ctl("rtc set 2031-05-06 07:08:09").substr(0, 2), "OK");
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, so 131 and 4 are May 2031.
    tm.tm_year = 131;
    tm.tm_mon = 4;
    tm.tm_mday = 6;
    tm.tm_hour = 7;
    tm.tm_min = 8;
    tm.tm_sec = 9;
    const time_t rtc = timegm(&tm);
    startServer();
    // Reading the clock before this file exists would not show the time the server set.
    ASSERT_TRUE(waitForFile(plat::kWallClockFile));
    const time_t now = wallTime();
    EXPECT_GE(now, rtc);
    // The clock runs on while the server starts, so up to ten seconds past the RTC's setting pass.
    EXPECT_LE(now, rtc + 10);
    EXPECT_EQ(logCount("Failed to open rtc"), 0);
}

TEST_F(ClockTest, WithoutRtcAndWatchdogTheServerRunsOn) {
    startBoard("Ondessa");
    // Both faults must be in place before the server starts, as it opens the devices then.
    ctlOk("rtc fault open");
    ctlOk("watchdog fault open");
    Proc& server = startServer();
    // The counts below read the log once without waiting, so this wait has to come first.
    ASSERT_TRUE(waitForLog("Failed to open watchdog"));
    // The RTC: its open, its request and the close each said so once.
    EXPECT_EQ(logCount("Failed to open rtc"), 1);
    EXPECT_EQ(logCount("RTC_RD_TIME"), 1);
    EXPECT_EQ(logCount("RTC FD fault"), 1);
    EXPECT_EQ(logCount("Failed to open watchdog"), 1);
    // This message goes to the server's own error output, not the board's log, and needs its own
    // wait.
    EXPECT_TRUE(waitUntil([&] {
        return err(server).find("failed to open watchdog device, bail out") != std::string::npos;
    }));
    EXPECT_NE(::access(path(plat::kWallClockFile).c_str(), F_OK), 0);  // the clock was not set
    EXPECT_TRUE(running(server));
    // It still answers: a command of its own over its queue.
    Proc& peer = start(systest::program("tests/system/server_peer"), {"clntprobe"});
    EXPECT_TRUE(waitForOutput(peer, "registered "));
    EXPECT_TRUE(running(server));
}

TEST_F(ClockTest, WatchdogIsKickedEverySecondAndExpiresWhenTheServerDies) {
    startBoard("Ondessa");
    // The 3000 ms check at the end of the test rests on this value.
    ctlOk("watchdog timeout 3");
    Proc& server = startServer();
    ASSERT_TRUE(waitUntil([&] { return count(journal(), "kick") >= 4; }, 8000ms))
        << ctl("watchdog");
    std::vector<Event> j = journal();
    long long started = -1;
    int kicks = 0;
    for (const Event& e : j) {
        if (e.what == "start" && started < 0) started = e.ms;
        // Only the first five seconds count: kicks 1000, 2000, 3000 and 4000 ms after the start
        // give 4, while kicks at 2000 and 4000 give 2 and fail.
        if (e.what == "kick" && started >= 0 && e.ms <= started + 5000) ++kicks;
    }
    ASSERT_GE(started, 0) << ctl("watchdog");
    EXPECT_GE(kicks, 3) << ctl("watchdog");
    EXPECT_EQ(count(j, "watchdog expired"), 0);

    // SIGKILL can't be caught, so the server gets no chance to stop the watchdog on its way out.
    ASSERT_EQ(::kill(server.pid, SIGKILL), 0);
    EXPECT_EQ(waitExit(server), 128 + SIGKILL);
    ASSERT_TRUE(waitForLog("watchdog expired", 6000ms)) << ctl("watchdog");
    // Read again, since the earlier copy lacks the expiry and any kicks made after it was taken.
    j = journal();
    ASSERT_FALSE(j.empty());
    EXPECT_EQ(j.back().what, "watchdog expired");
    // Expired no sooner than the time-out after the last kick.
    long long lastKick = 0;
    // Entries are oldest first, so the last assignment wins; with a last kick at 7000, expiry may
    // come at 10000 or later.
    for (const Event& e : j)
        if (e.what == "kick") lastKick = e.ms;
    EXPECT_GE(j.back().ms - lastKick, 3000);
}

TEST_F(ClockTest, RtcRefusesBadTimesAndSurvivesARestartOfTheBoard) {
    Proc& board = startBoard("Morvessa");
    // In turn: a leap day in a common year, a second before the epoch, month 13 and hour 24. The
    // leap day of 2040 below is valid.
    for (const char* bad : {"2026-02-29 00:00:00", "1969-12-31 23:59:59", "2026-13-01 00:00:00",
                            "2026-01-01 24:00:00"})
        EXPECT_EQ(ctl(std::string("rtc set ") + bad).substr(0, 3), "ERR") << bad;
    ASSERT_EQ(ctl("rtc set 2040-02-29 12:00:00").substr(0, 2), "OK");
    EXPECT_EQ(stop(board), 0);
    Proc& again = start(systest::program("sim/boardsim/boardsim"), {"-t", "Morvessa"});
    // A running process may not be listening yet, so the wait ends only once it answers a ping.
    ASSERT_TRUE(waitUntil([&] {
        std::string answer;
        return running(again) && boardsim::controlRequest(root(), "ping", answer);
    }));
    const std::string shown = ctl("rtc");
    // Sixteen characters reach the hour; minutes and seconds are left out because the clock has
    // moved on since it was set.
    EXPECT_EQ(shown.substr(0, 16), "OK 2040-02-29 12") << shown;
}

}  // namespace
