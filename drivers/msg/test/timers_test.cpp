#include "modmsg/timers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "modmsg/channels.h"
#include "modmsg/routes.h"
#include "platform/clock.h"

namespace {

TEST(Countdown, StopsAtZeroAndTellsWhenItGetThere) {
    std::atomic<uint16_t> c{2};
    EXPECT_FALSE(msgCountDown(c));
    EXPECT_TRUE(msgCountDown(c));
    EXPECT_FALSE(msgCountDown(c));
    EXPECT_EQ(c, 0);
}

TEST(Countdown, ConcurrentDecrementsAreNotLost) {
    std::atomic<uint32_t> c{200000};
    auto run = [&] {
        for (int i = 0; i < 50000; ++i) msgCountDown(c);
    };
    std::thread a(run), b(run);
    a.join();
    b.join();
    EXPECT_EQ(c, 100000u);
}

TEST(Tick, CountsEveryRunningCountdownDown) {
    for (int ch = 0; ch < kMsgChannels; ++ch) msgRespWaitTick[ch] = uint16_t(ch);
    modulePollingTimer = 10;
    I2C1_TransmitReady_timer = 1;
    uint32_t vrn[kVrnTimers];
    for (int i = 0; i < kVrnTimers; ++i) vrn[i] = vrn_timer[i];
    vrn_timer[3] = 0;
    uint16_t disp = dispRefreshTick;

    FC1_OnInterrupt();
    for (int ch = 0; ch < kMsgChannels; ++ch)
        EXPECT_EQ(msgRespWaitTick[ch], ch == 0 ? 0 : ch - 1)
            << "channel " << ch << " has its own entry";
    EXPECT_EQ(modulePollingTimer, 9);
    EXPECT_EQ(I2C1_TransmitReady_timer, 0);
    EXPECT_EQ(vrn_timer[3], 0u);
    EXPECT_EQ(vrn_timer[6], vrn[6] - 1);
    EXPECT_EQ(dispRefreshTick, uint16_t(disp + 1));

    FC1_OnInterrupt();
    EXPECT_EQ(I2C1_TransmitReady_timer, 0) << "a countdown at 0 stays 0";

    dispRefreshTick = 0;
    for (int i = 0; i < 65536; ++i) FC1_OnInterrupt();
    EXPECT_EQ(dispRefreshTick, 0) << "wraps after 65,536 ticks";
}

// Runs in a child process: the tick thread it starts never ends.
TEST(TickDeathTest, EventsInitStartsTheTickAndThePollingThread) {
    EXPECT_EXIT(
        {
            static std::atomic<bool> polled{false};
            MsgRoutes r;
            r.pollingThread = [](void*) -> void* {
                polled = true;
                return nullptr;
            };
            msg_setRoutes(r);
            modulePollingTimer = 3;
            eventsInit();
            auto deadline = plat::monotonicMs() + 5000;
            while ((modulePollingTimer != 0 || !polled) && plat::monotonicMs() < deadline)
                plat::sleepMs(1);
            exit(modulePollingTimer == 0 && polled ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(PeriodicTimer, SleepsToEachDeadlineAndSkipsMissedOnes) {
    plat::FakeClock::install(5000);
    MsgPeriodicTimer t(kTickMs);
    t.wait();
    EXPECT_EQ(plat::monotonicMs(), 5010);
    plat::FakeClock::advanceMs(3);  // the handler's run time is inside the period
    t.wait();
    EXPECT_EQ(plat::monotonicMs(), 5020);
    plat::FakeClock::advanceMs(25);  // an overrun: the missed ticks are not caught up
    t.wait();
    EXPECT_EQ(plat::monotonicMs(), 5055);
    t.wait();
    EXPECT_EQ(plat::monotonicMs(), 5065);
    plat::FakeClock::uninstall();
}

TEST(PeriodicTimer, TheTickCatchesUpMissedPeriodsUpToItsLimit) {
    plat::FakeClock::install(5000);
    MsgPeriodicTimer t(kTickMs, MsgOverrun::CatchUp);
    t.wait();
    EXPECT_EQ(plat::monotonicMs(), 5010);
    plat::FakeClock::advanceMs(25);  // held up: the periods ending at 5020 and 5030 are over
    t.wait();
    EXPECT_EQ(plat::monotonicMs(), 5035);
    t.wait();
    EXPECT_EQ(plat::monotonicMs(), 5035);
    t.wait();  // caught up: back on the grid
    EXPECT_EQ(plat::monotonicMs(), 5040);
    // A hold-up longer than the limit is not caught up tick by tick.
    plat::FakeClock::advanceMs(kMsgCatchUpLimit * kTickMs + 15);
    t.wait();
    EXPECT_EQ(plat::monotonicMs(), 5040 + kMsgCatchUpLimit * kTickMs + 15 + kTickMs);
    plat::FakeClock::uninstall();
}

}  // namespace
