#include "platform/clock.h"

#include <gtest/gtest.h>

TEST(Clock, FakeClockMovesOnlyWhenAdvancedOrSlept) {
    plat::FakeClock::install(5000);
    EXPECT_EQ(plat::uptime(), 5u);
    EXPECT_EQ(plat::monotonicMs(), 5000);
    plat::sleepMs(300);
    EXPECT_EQ(plat::monotonicMs(), 5300);
    plat::FakeClock::advanceMs(29700);
    EXPECT_EQ(plat::uptime(), 35u);
    plat::FakeClock::uninstall();

    int64_t a = plat::monotonicMs();
    plat::sleepMs(5);
    EXPECT_GE(plat::monotonicMs() - a, 5);
    EXPECT_GT(plat::uptime(), 0u);
}
