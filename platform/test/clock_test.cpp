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

// A periodic loop that comes back tookMs after a deadline: on the grid while
// it is back within the period, else one period from its return, the
// missed periods dropped (no passes back to back, no burst of ticks).
TEST(Periodic, NextDeadlineDropsMissedPeriods) {
    struct Case {
        const char* what;
        int64_t periodMs, tookMs, nextFromDueMs;
    };
    const Case cases[] = {
        {"on time", 3000, 0, 3000},
        {"late by less than a period", 3000, 250, 3000},
        {"back just before the next deadline", 3000, 2999, 3000},
        {"late by one period", 3000, 3000, 6000},
        {"late by a period and a half", 3000, 4500, 7500},
        {"late by several periods", 3000, 10000, 13000},
        {"supervision pass of 12 s", 10000, 12000, 22000},
        {"tick held up 35 ms", 10, 35, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(plat::nextDeadlineMs(100000, c.periodMs, 100000 + c.tookMs),
                  100000 + c.nextFromDueMs);

        // The same through a loop's deadlines on the fake clock: the wait
        // after the late pass, then the next pass on the new grid.
        plat::FakeClock::install(50000);
        plat::Periodic p(c.periodMs);
        p.wait();
        EXPECT_EQ(plat::monotonicMs(), 50000 + c.periodMs) << "the first deadline";
        const int64_t due = plat::monotonicMs();
        plat::FakeClock::advanceMs(c.tookMs);
        p.wait();
        EXPECT_EQ(plat::monotonicMs(), due + c.nextFromDueMs);
        p.wait();
        EXPECT_EQ(plat::monotonicMs(), due + c.nextFromDueMs + c.periodMs);
        plat::FakeClock::uninstall();
    }

    // Passes that fit their period do not drift: ten passes of 1 s on a 3 s
    // period start 30 s on.
    int64_t at = 100000;
    for (int i = 0; i < 10; i++) at = plat::nextDeadlineMs(at, 3000, at + 1000);
    EXPECT_EQ(at, 130000);
}

// advance() gives a loop that waits on its own the same deadlines.
TEST(Periodic, AdvanceGivesTheDeadlineWithoutSleeping) {
    plat::FakeClock::install(7000);
    plat::Periodic p(500);
    EXPECT_EQ(p.advance(), 7500);
    EXPECT_EQ(plat::monotonicMs(), 7000) << "advance does not sleep";
    plat::FakeClock::advanceMs(1200);
    EXPECT_EQ(p.advance(), 8700);
    plat::FakeClock::uninstall();
}
