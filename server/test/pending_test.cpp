// Pending table of forwarded requests: ageing on the fake clock, matching
// by id and source, and the recognition of late answers.
#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "server.h"

namespace {

class PendingTest : public ::testing::Test {
   protected:
    void SetUp() override {
        plat::FakeClock::install();
        clearPending();
    }
    void TearDown() override { plat::FakeClock::uninstall(); }
    static void advanceSec(int s) { plat::FakeClock::advanceMs(s * 1000LL); }
};

TEST_F(PendingTest, FullTableRefusesUntilTheOldestAgesOut) {
    for (int i = 0; i < kPendingEntries; i++) EXPECT_EQ(reservePending(100 + i, "http"), i);
    EXPECT_EQ(reservePending(200, "http"), -1);

    // "More than 30 s": at exactly 30 s the entries still hold.
    advanceSec(30);
    EXPECT_EQ(reservePending(200, "http"), -1);
    advanceSec(1);
    EXPECT_EQ(reservePending(200, "http"), 0);
    EXPECT_EQ(reqIdBuf[0].id, 200);
    // The walk stopped at the entry it freed: the others are still there.
    EXPECT_EQ(findPending(101, "http"), 1);
    EXPECT_EQ(findPending(100, "http"), -1);
}

TEST_F(PendingTest, SameIdOfTwoSourcesAreTwoEntries) {
    int a = reservePending(7, "http");
    int b = reservePending(7, "clnt412");
    ASSERT_NE(a, b);
    EXPECT_EQ(findPending(7, "clnt412"), b);
    EXPECT_EQ(findPending(7, "http"), a);
    EXPECT_EQ(findPending(7, "snmpd"), -1);
    freePending(a);
    EXPECT_EQ(findPending(7, "http"), -1);
    EXPECT_EQ(findPending(7, "clnt412"), b);
}

TEST_F(PendingTest, AnswerAfterItsEntryAgedOutIsRecognisedOnce) {
    reservePending(5, "http");
    advanceSec(31);
    reservePending(6, "clnt9");  // frees (5, http) on its walk
    EXPECT_EQ(findPending(5, "http"), -1);
    EXPECT_FALSE(takeLateAnswer(5, "clnt9"));
    EXPECT_TRUE(takeLateAnswer(5, "http"));
    EXPECT_FALSE(takeLateAnswer(5, "http"));
}

TEST_F(PendingTest, LateAnswerMemoryExpires) {
    reservePending(5, "http");
    advanceSec(31);
    reservePending(6, "http");
    advanceSec(kLateAnswerKeepSec + 1);
    EXPECT_FALSE(takeLateAnswer(5, "http"));
}

TEST_F(PendingTest, ReRegisteredSourceLosesEntriesAndRememberedDrops) {
    reservePending(0, "http");
    advanceSec(31);
    reservePending(1, "http");  // (0, http) aged out and is remembered
    reservePending(1, "clnt9");
    dropPendingOfSource("http");
    EXPECT_EQ(findPending(1, "http"), -1);
    EXPECT_FALSE(takeLateAnswer(0, "http"));  // new id 0 is a request again
    EXPECT_GE(findPending(1, "clnt9"), 0);
}

}  // namespace
