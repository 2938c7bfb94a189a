// Page locks: holder-only release, ascending order, 15 s on the steady clock.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "httpd.h"
#include "platform/clock.h"

namespace {

using namespace std::chrono_literals;

class PageLocks : public ::testing::Test {
   protected:
    static void SetUpTestSuite() { http_initPageLocks(); }
    void TearDown() override { plat::FakeClock::uninstall(); }
};

TEST_F(PageLocks, OnlyHigherNumberedWhileHoldingAndOnlyTheHolderGivesBack) {
    ASSERT_EQ(http_pageLockTake(LOCK_SLOT), 0);
    EXPECT_EQ(http_pageLockHeld(LOCK_SLOT), 1);
    EXPECT_EQ(http_pageLockTake(LOCK_SLOT), -1);          // never twice
    EXPECT_EQ(http_pageLockTake(LOCK_SYS_COMMAND), -1);   // never a lower one
    ASSERT_EQ(http_pageLockTake(LOCK_SLOT_CONTENTS), 0);  // the contents page's own lock

    // Another thread can neither give them back nor see them as its own.
    std::async(std::launch::async, [] {
        EXPECT_EQ(http_pageLockGive(LOCK_SLOT), -1);
        EXPECT_EQ(http_pageLockHeld(LOCK_SLOT), 0);
    }).get();

    EXPECT_EQ(http_pageLockGive(LOCK_SLOT_CONTENTS), 0);
    EXPECT_EQ(http_pageLockGive(LOCK_SLOT_CONTENTS), -1);  // exactly what was taken
    EXPECT_EQ(http_pageLockGive(LOCK_SLOT), 0);
    EXPECT_EQ(http_pageLockTake(-1), -1);
    EXPECT_EQ(http_pageLockTake(kPageLocks), -1);
    EXPECT_EQ(http_pageLockGive(LOCK_GATEWAY), -1);
}

// Polls until a thread waits for lock i (real time deadline).
bool waitingFor(int i) {
    auto end = std::chrono::steady_clock::now() + 5s;
    while (http_pageLockWaiting(i) == 0) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

// Holds lock i in a thread of its own until released.
struct Holder {
    std::promise<void> release;
    std::promise<void> taken;
    std::thread t;
    explicit Holder(int i) {
        t = std::thread([this, i] {
            EXPECT_EQ(http_pageLockTake(i), 0);
            taken.set_value();
            release.get_future().wait();
            EXPECT_EQ(http_pageLockGive(i), 0);
        });
        taken.get_future().wait();
    }
    void give() {
        release.set_value();
        t.join();
    }
};

TEST_F(PageLocks, AWaiterGetsTheLockWhenGivenWithinFifteenSeconds) {
    plat::FakeClock::install();
    Holder h(LOCK_GATEWAY);
    auto waiter = std::async(std::launch::async, [&] {
        int r = http_pageLockTake(LOCK_GATEWAY);
        if (r == 0) http_pageLockGive(LOCK_GATEWAY);
        return r;
    });
    ASSERT_TRUE(waitingFor(LOCK_GATEWAY));
    plat::FakeClock::advanceMs(kPageLockWaitMs - 1);
    h.give();
    EXPECT_EQ(waiter.get(), 0);
}

TEST_F(PageLocks, AWaitEndsFifteenSecondsAfterItBegan) {
    plat::FakeClock::install();
    Holder h(LOCK_GATEWAY_CONTENTS);
    auto waiter =
        std::async(std::launch::async, [] { return http_pageLockTake(LOCK_GATEWAY_CONTENTS); });
    // The waiter's deadline is 15 s after its start on the steady clock;
    // once that passes it gives up and takes nothing.
    ASSERT_TRUE(waitingFor(LOCK_GATEWAY_CONTENTS));
    plat::FakeClock::advanceMs(kPageLockWaitMs);
    EXPECT_EQ(waiter.get(), -1);
    h.give();
    EXPECT_EQ(http_pageLockTake(LOCK_GATEWAY_CONTENTS), 0);
    EXPECT_EQ(http_pageLockGive(LOCK_GATEWAY_CONTENTS), 0);
}

}  // namespace
