// The clock devices of the platform layer: refused without a root in a
// build without the board back ends (the host's RTC, watchdog and clock are
// never reached), the simulated wall clock under a root, and the kernel's
// rules for an RTC time and a time of day.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <string>

#include "../board.h"
#include "platform/rtc.h"
#include "platform/wallclock.h"
#include "platform/watchdog.h"
#include "testsupport/temp_root.h"

namespace {

TEST(ClockDevices, WithoutARootNothingOfTheHostIsReached) {
    if (plat::board::present()) GTEST_SKIP() << "a build with the board back ends";
    testsupport::RootEnv noRoot(std::nullopt);
    errno = 0;
    EXPECT_EQ(plat::watchdogOpen(), -1);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ(plat::rtcOpen(), -1);
    EXPECT_EQ(errno, ENODEV);
    timespec now;
    plat::wallClock().now(&now);
    EXPECT_EQ(plat::setWallTime(now), -1);
    EXPECT_EQ(errno, ENODEV);
    int t = 5;
    EXPECT_EQ(plat::watchdogIoctl(-1, plat::kWatchdogStart, nullptr), -1);
    EXPECT_EQ(plat::watchdogIoctl(3, plat::kWatchdogStart, &t), -1);  // not the host's descriptor
}

TEST(ClockDevices, SimulatedWallClockIsAnOffsetKeptInTheRoot) {
    testsupport::TempDir tmp("clockdev");
    ASSERT_TRUE(tmp.ok());
    const std::string& dir = tmp.path();
    {
        testsupport::RootEnv root(dir);
        const time_t host = time(nullptr);
        EXPECT_LE(std::abs(plat::wallTime() - host), 2);  // nothing set: the host's time
        EXPECT_EQ(plat::setWallTime(timespec{host + 86400 * 365, 0}), 0);
        EXPECT_LE(std::abs(plat::wallTime() - (host + 86400 * 365)), 2);
        EXPECT_TRUE(std::filesystem::exists(std::string(dir) + plat::kWallClockFile));
        EXPECT_EQ(plat::setWallTime(timespec{-1, 0}), -1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(plat::setWallTime(timespec{0, 1000000000}), -1);
        EXPECT_EQ(plat::setWallTime(timespec{time_t(9000000000LL), 0}), -1);
        EXPECT_LE(std::abs(plat::wallTime() - (host + 86400 * 365)), 2);  // unchanged
        // No board serves the root's devices.
        EXPECT_EQ(plat::rtcOpen(), -1);
        EXPECT_EQ(errno, ENOENT);
        EXPECT_EQ(plat::watchdogOpen(), -1);
    }
}

TEST(ClockDevices, RtcTimesTheKernelTakes) {
    struct Case {
        int year, mon, mday, hour, min, sec;
        bool ok;
    } cases[] = {
        {2024, 2, 29, 0, 0, 0, true},    {2023, 2, 29, 0, 0, 0, false},
        {2000, 2, 29, 23, 59, 59, true}, {2100, 2, 29, 0, 0, 0, false},
        {1970, 1, 1, 0, 0, 0, true},     {1969, 12, 31, 23, 59, 59, false},
        {2026, 4, 31, 0, 0, 0, false},   {2026, 12, 31, 0, 0, 0, true},
        {2026, 13, 1, 0, 0, 0, false},   {2026, 0, 1, 0, 0, 0, false},
        {2026, 1, 0, 0, 0, 0, false},    {2026, 1, 1, 24, 0, 0, false},
        {2026, 1, 1, 0, 60, 0, false},   {2026, 1, 1, 0, 0, 60, false},
        {2026, 1, 1, -1, 0, 0, false},
    };
    for (const Case& c : cases) {
        rtc_time t{};
        t.tm_year = c.year - 1900;
        t.tm_mon = c.mon - 1;
        t.tm_mday = c.mday;
        t.tm_hour = c.hour;
        t.tm_min = c.min;
        t.tm_sec = c.sec;
        EXPECT_EQ(plat::rtcTimeValid(t), c.ok) << c.year << "-" << c.mon << "-" << c.mday << " "
                                               << c.hour << ":" << c.min << ":" << c.sec;
    }
    rtc_time huge{};
    huge.tm_year = INT_MAX;
    huge.tm_mday = 1;
    EXPECT_FALSE(plat::rtcTimeValid(huge));
}

}  // namespace
