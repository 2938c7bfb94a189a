// One message at a time through the broker, on queues of a private root and
// the fake clock: ageing of forwards and the late answers that follow.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/clock.h"
#include "server.h"
#include "testsupport/temp_root.h"

namespace {

class BrokerTest : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.ok());
        plat::FakeClock::install();
        clearRegistry();
        clearPending();
        std::ofstream(root_ + "/tmp/adc").put('\n');
        adcQ_ = msgget(ZVkeyOf("/tmp/adc"), IPC_CREAT | 0666);
        ASSERT_EQ(updateRegistry("http", kRegisterSrc), 0);
        httpQ_ = msgget(ZVkeyOf("/tmp/http"), IPC_CREAT | 0666);
        ASSERT_GE(adcQ_, 0);
        ASSERT_GE(httpQ_, 0);
    }
    void TearDown() override {
        msgctl(adcQ_, IPC_RMID, nullptr);
        msgctl(httpQ_, IPC_RMID, nullptr);
        plat::FakeClock::uninstall();
    }

    // A request of http, or the line-card daemon's answer to one.
    static void handle(int id, const char* value) {
        ReqStruct r{};
        r.id = id;
        r.index = r.slot = r.system = 1;
        std::snprintf(r.src, sizeof r.src, "%s", "http");
        std::snprintf(r.attrLabel, sizeof r.attrLabel, "%s", "Gain");
        std::snprintf(r.value, sizeof r.value, "%s", value);
        CommMsg m{};
        m.type = MSG_TYPE_REQUEST;
        std::snprintf(m.text, sizeof m.text, "%s", createRequestStr(&r));
        brokerHandle(&m);
    }
    static std::optional<std::string> take(int q) {
        CommMsg m{};
        if (msgrcv(q, &m, sizeof m.text, 0, IPC_NOWAIT) < 0) return std::nullopt;
        return std::string(m.text);
    }
    static std::string valueOf(const std::optional<std::string>& text, bool reply) {
        if (!text) return "(none)";
        if (reply) {
            NotifyStruct n{};
            return parseResponseStr(text->c_str(), &n) == 0 ? n.value : "(bad)";
        }
        ReqStruct r{};
        return parseRequestStr(text->c_str(), &r) == 0 ? r.value : "(bad)";
    }
    std::string log() const {
        std::ifstream in(root_ + "/var/log/zelv.log");
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    testsupport::TempRoot tmp_{"h5brk", {"/tmp", "/var/log"}};
    const std::string root_ = tmp_.dir();
    int adcQ_ = -1, httpQ_ = -1;
};

TEST_F(BrokerTest, AnswerAfterItsEntryAgedOutIsNotForwardedAgain) {
    handle(5, "first");
    EXPECT_EQ(valueOf(take(adcQ_), false), "first");
    plat::FakeClock::advanceMs(31000);
    handle(6, "second");  // its reservation drops the entry of 5
    EXPECT_EQ(valueOf(take(adcQ_), false), "second");
    EXPECT_NE(log().find("reqId 5 removed, older than 31 sec"), std::string::npos) << log();

    handle(5, "late");  // the answer to 5: neither forwarded nor delivered
    EXPECT_EQ(take(adcQ_), std::nullopt);
    EXPECT_EQ(take(httpQ_), std::nullopt);

    handle(6, "done");
    EXPECT_EQ(valueOf(take(httpQ_), true), "done");
    EXPECT_EQ(take(adcQ_), std::nullopt);
}

// A full pending table answers every refused request "Processing failed"
// but logs its first refusal at once and then one line a second with the
// count, and the count left over when it takes a request again.
TEST_F(BrokerTest, RefusalsOfAFullTableAreLoggedOnceASecondWithTheirCount) {
    auto lines = [&] {
        size_t n = 0;
        const std::string all = log();
        for (size_t at = all.find("No space left in reqIdBuf"); at != std::string::npos;
             at = all.find("No space left in reqIdBuf", at + 1))
            n++;
        return n;
    };
    for (int i = 0; i < kPendingEntries; i++) handle(100 + i, "held");
    while (take(adcQ_)) {
    }
    for (int i = 0; i < 30; i++) handle(200 + i, "refused");
    for (int i = 0; i < 30; i++) EXPECT_EQ(valueOf(take(httpQ_), true), kProcessingFailed) << i;
    EXPECT_EQ(lines(), 1u) << log();

    plat::FakeClock::advanceMs(999);
    handle(300, "refused");
    EXPECT_EQ(lines(), 1u);
    plat::FakeClock::advanceMs(1);
    handle(301, "refused");
    EXPECT_EQ(lines(), 2u);
    EXPECT_NE(log().find("No space left in reqIdBuf, 31 requests refused"), std::string::npos)
        << log();

    handle(302, "refused");
    handle(303, "refused");
    plat::FakeClock::advanceMs(31000);  // the held entries age out
    handle(400, "taken");
    EXPECT_EQ(valueOf(take(adcQ_), false), "taken");
    EXPECT_NE(log().find("No space left in reqIdBuf, 2 requests refused"), std::string::npos)
        << log();
    EXPECT_EQ(lines(), 3u);
}

TEST_F(BrokerTest, RequestWithTheFreeMarkerIdIsRefused) {
    handle(-1, "x");
    EXPECT_EQ(valueOf(take(httpQ_), true), kProcessingFailed);
    EXPECT_EQ(take(adcQ_), std::nullopt);
}

TEST_F(BrokerTest, ForwardThatCannotBeSentFreesItsEntry) {
    msgctl(adcQ_, IPC_RMID, nullptr);  // line-card daemon's queue gone
    adcQ_ = -1;
    handle(9, "x");
    EXPECT_EQ(valueOf(take(httpQ_), true), kProcessingFailed);
    EXPECT_EQ(findPending(9, "http"), -1);
}

// A restarted line-card daemon: its queue made anew (a new id), or its key
// file made anew (a new key) and registered again; forwards reach it.
TEST_F(BrokerTest, ForwardsReachALineCardDaemonThatStartedAgain) {
    handle(1, "before");
    EXPECT_EQ(valueOf(take(adcQ_), false), "before");

    msgctl(adcQ_, IPC_RMID, nullptr);
    adcQ_ = msgget(ZVkeyOf("/tmp/adc"), IPC_CREAT | 0666);
    ASSERT_GE(adcQ_, 0);
    handle(2, "new queue");
    EXPECT_EQ(valueOf(take(adcQ_), false), "new queue");

    msgctl(adcQ_, IPC_RMID, nullptr);
    adcQ_ = -1;
    // Kept aside, so that the new file cannot take its inode (and so its key).
    ASSERT_EQ(std::rename((root_ + "/tmp/adc").c_str(), (root_ + "/tmp/adc.old").c_str()), 0);
    ASSERT_GE(updateRegistry("adcMod1", kRegisterSrc), 0);  // makes the key file
    adcQ_ = msgget(ZVkeyOf("/tmp/adc"), IPC_CREAT | 0666);
    ASSERT_GE(adcQ_, 0);
    handle(3, "new key file");
    EXPECT_EQ(valueOf(take(adcQ_), false), "new key file");
}

}  // namespace
