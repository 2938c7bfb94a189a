// The RTC and watchdog wrappers without a device, and the setting of the
// system clock from an RTC time.
#include "device/rtc.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "eeprom_env.h"
#include "platform/wallclock.h"

namespace {

std::string logText() {
    std::ifstream in(devtest::root() + "/var/log/zelv.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Log lines written by f, in order.
template <class F>
std::vector<std::string> linesLoggedBy(F f) {
    const size_t before = logText().size();
    f();
    std::vector<std::string> out;
    std::istringstream in(logText().substr(before));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

rtc_time rtcAt(int year, int mon, int day, int hour, int min, int sec) {
    rtc_time t{};
    t.tm_year = year - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    t.tm_isdst = 1;  // ignored: the RTC time is taken with daylight saving off
    return t;
}

class ZoneGuard {
   public:
    explicit ZoneGuard(const char* tz) {
        const char* old = getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ZoneGuard() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

   private:
    bool had_;
    std::string old_;
};

TEST(Rtc, NegativeHandleIsRefusedWithoutTheDevice) {
    rtc_time t{};
    auto lines = linesLoggedBy([&] {
        EXPECT_EQ(rtcRdClock(-1, &t), -1);
        EXPECT_EQ(rtcSetClock(-1, &t), -1);
    });
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(rtcDev_fd, -1);
}

TEST(Rtc, MissingDeviceLogsOpenRequestAndClose) {
    // No board serves the root's RTC.
    rtc_time t{};
    auto rd = linesLoggedBy([&] { EXPECT_EQ(rtcRdClock(1536, &t), -1); });
    ASSERT_EQ(rd.size(), 3u);
    EXPECT_TRUE(endsWith(rd[0], "Failed to open rtc"));
    EXPECT_TRUE(endsWith(rd[1], "RTC_RD_TIME"));
    EXPECT_TRUE(endsWith(rd[2], "RTC FD fault"));
    auto set = linesLoggedBy([&] { EXPECT_EQ(rtcSetClock(1536, &t), -1); });
    ASSERT_EQ(set.size(), 3u);
    EXPECT_TRUE(endsWith(set[1], "RTC_SET_TIME"));
    EXPECT_EQ(rtcDev_fd, -1);
}

TEST(Watchdog, MissingDeviceAndBadDescriptors) {
    auto open = linesLoggedBy([] { EXPECT_EQ(wdInit(), -1); });
    ASSERT_EQ(open.size(), 1u);
    EXPECT_TRUE(endsWith(open[0], "Failed to open watchdog"));
    auto quiet = linesLoggedBy([] {
        EXPECT_EQ(wdPulseWDI(-1), -1);
        EXPECT_EQ(wdgettimeout(-1), -1);
        EXPECT_EQ(wdsettimeout(-1, 10), -1);
    });
    EXPECT_TRUE(quiet.empty());
    auto close = linesLoggedBy([] { EXPECT_EQ(wdClose(-1), -1); });
    ASSERT_EQ(close.size(), 1u);
    EXPECT_TRUE(endsWith(close[0], "Watchdog FD fault"));
}

class SyncDate : public ::testing::Test {
   protected:
    void SetUp() override { plat::FakeWallClock::install(1000000000); }
    void TearDown() override { plat::FakeWallClock::uninstall(); }
};

TEST_F(SyncDate, TakesTheRtcAsLocalTimeWithDaylightSavingOff) {
    // Central European time: UTC+1, summer UTC+2.
    ZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
    struct Case {
        rtc_time rtc;
        time_t want;
    } cases[] = {
        // Winter: the local time is standard time either way.
        {rtcAt(2026, 1, 15, 12, 0, 0), 1768474800},  // 11:00 UTC
        // Summer: taken as standard time, one hour later than the local
        // summer time 12:00 (10:00 UTC).
        {rtcAt(2026, 7, 1, 12, 0, 0), 1782903600},  // 11:00 UTC
        {rtcAt(1970, 1, 1, 1, 0, 0), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(syncDate(&c.rtc), 0);
        EXPECT_EQ(plat::wallTime(), c.want);
    }
}

TEST_F(SyncDate, RefusesTimesOutsideTheClockAndLeavesItUnchanged) {
    ZoneGuard zone("UTC0");
    rtc_time cases[] = {
        rtcAt(1969, 12, 31, 23, 0, 0),
        rtcAt(1900, 1, 1, 0, 0, 0),
        rtcAt(2400, 1, 1, 0, 0, 0),  // past the kernel's time of day
        rtcAt(2000, 1, 1, 0, 0, 0),
    };
    cases[3].tm_year = INT_MAX;  // past what mktime can convert
    rtc_time late = rtcAt(2200, 1, 1, 0, 0, 0);
    EXPECT_EQ(syncDate(&late), 0);  // still within the kernel's range
    plat::FakeWallClock::install(1000000000);
    for (const rtc_time& t : cases) EXPECT_EQ(syncDate(&t), -1) << t.tm_year;
    EXPECT_EQ(plat::wallTime(), 1000000000);
    EXPECT_EQ(plat::FakeWallClock::sets(), 0);
    EXPECT_EQ(syncDate(nullptr), -1);
}

}  // namespace
