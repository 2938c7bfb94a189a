// Threads started through the platform: they run detached, under the name
// asked for, and a name the system refuses does not stop them.
#include "platform/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace {

// The thread reads its name once the start has returned (the name is set
// after the thread began) and leaves it here: storage that outlives every
// started thread, which the test may not join.
std::atomic<bool> gStarted;
std::atomic<bool> gTold;
char gName[16];

void* tellName(void*) {
    gStarted.wait(false);
    pthread_getname_np(pthread_self(), gName, sizeof gName);
    gTold = true;
    gTold.notify_one();
    return nullptr;
}

// Starts tellName through start and gives the name it ran under.
template <typename Start>
std::string nameOfStarted(Start start) {
    gStarted = false;
    gTold = false;
    start();
    gStarted = true;
    gStarted.notify_one();
    gTold.wait(false);
    return gName;
}

TEST(StartThread, RunsUnderItsName) {
    int nameError = -1;
    EXPECT_EQ(nameOfStarted([&] {
                  EXPECT_EQ(plat::startThread(tellName, nullptr, "zelv_worker", &nameError), 0);
              }),
              "zelv_worker");
    EXPECT_EQ(nameError, 0);
}

TEST(StartThread, RefusedNameLeavesTheThreadRunning) {
    int nameError = 0;
    const std::string name = nameOfStarted([&] {
        EXPECT_EQ(plat::startThread(tellName, nullptr, "a name longer than fifteen", &nameError),
                  0);
    });
    EXPECT_NE(name, "a name longer t");
    EXPECT_EQ(nameError, ERANGE);
}

TEST(StartThread, OrAbortGivesTheNameError) {
    EXPECT_EQ(nameOfStarted([] {
                  EXPECT_EQ(plat::startThreadOrAbort(tellName, nullptr, "never shown", "zelv_must"),
                            0);
              }),
              "zelv_must");
}

// A start that fails ends the process with its text on standard error, as
// it stands or followed by the start's error. The child's default stack is
// made larger than any mapping, so that its thread cannot start.
TEST(StartThreadDeathTest, FailedStartWritesItsTextAndAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto failWith = [](plat::FailText form) {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, size_t(1) << 46);
        pthread_setattr_default_np(&attr);
        plat::startThreadOrAbort(tellName, nullptr, "zelv start failed", nullptr, form);
    };
    EXPECT_DEATH(failWith(plat::FailText::AsItStands), "^zelv start failed\n");
    EXPECT_DEATH(failWith(plat::FailText::WithError), "^zelv start failed: [A-Z][a-z]");
}

}  // namespace
