#include "modmsg/timers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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
    vrn_timer[6] = 100;  // running, whatever an earlier run left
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

// The tick thread's clock for the test below: its time moves only when the
// test moves it, and a sleep blocks until then and is counted.
std::mutex steppedMutex;
std::condition_variable steppedMoved;
int64_t steppedNow = 1000;
int steppedSleeps = 0;

int64_t steppedMonotonicMs() {
    std::lock_guard<std::mutex> lock(steppedMutex);
    return steppedNow;
}
void steppedSleepMs(int64_t ms) {
    std::unique_lock<std::mutex> lock(steppedMutex);
    const int64_t until = steppedNow + ms;
    ++steppedSleeps;
    steppedMoved.notify_all();
    steppedMoved.wait(lock, [until] { return steppedNow >= until; });
}
bool steppedSleptTimes(int n) {
    std::unique_lock<std::mutex> lock(steppedMutex);
    return steppedMoved.wait_for(lock, std::chrono::seconds(5), [n] { return steppedSleeps >= n; });
}
const plat::Clock kSteppedClock = {[] { return uint32_t(1); }, steppedMonotonicMs, steppedSleepMs};

// Starts the tick, holds it up for 35 periods, and gives 0 when it then
// ran one tick and went back to sleep.
int heldUpTick() {
    plat::setClock(&kSteppedClock);
    msg_setRoutes(MsgRoutes{});
    dispRefreshTick = 0;
    eventsInit();
    if (!steppedSleptTimes(1)) return 2;
    {
        std::lock_guard<std::mutex> lock(steppedMutex);
        steppedNow += 35 * kTickMs;
    }
    steppedMoved.notify_all();
    if (!steppedSleptTimes(2)) return 3;
    return dispRefreshTick == 2 ? 0 : 10 + std::min<int>(dispRefreshTick, 100);
}

// The tick thread held up for 35 periods: the late tick runs once and the
// missed ones are dropped, so the countdowns built on it do not expire in a
// burst. Runs in a child process: the tick thread never ends.
TEST(TickDeathTest, AHeldUpTickRunsOnceAndDropsTheMissedOnes) {
    EXPECT_EXIT(_exit(heldUpTick()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
