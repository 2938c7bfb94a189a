// lc-solo's serial exchange against a scripted port: one table of answer
// records and what the exchange makes of them, the 300 ms bound on the
// fake clock, and the busy link.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/clock.h"
#include "port.h"

namespace {

using namespace solotest;

// One flipped bit leaves the length, sequence, opcode and payload as they were, so a refusal can
// only come from the checksum.
Bytes corrupt(Bytes f) {
    f[5] ^= 1;  // the checksum's low byte
    return f;
}

// Each case runs one read of opcode 9 on a fresh port. An exchange that keeps waiting after a
// refused record finds the port empty, which moves the fake clock to the deadline, so the case
// costs no real time.
TEST(SoloLink, AnswerRecordsTable) {
    const std::string full(256, 'v');
    struct Case {
        const char* name;
        Script script;
        bool ok;
        size_t payload;  // bytes of the answer's payload when ok
    } cases[] = {
        {"text", [](const Seen& s) { return text(s, "25.0"); }, true, 5},
        {"bad checksum",
         [](const Seen& s) { return std::vector<Bytes>{corrupt(answer(s, 0, "x"))}; }, false, 0},
        {"other opcode",
         [](const Seen& s) {
             Seen o = s;
             // The sequence still matches; only the opcode differs, 10 against the 9 that was
             // asked for.
             o.opcode = uint16_t(s.opcode + 1);
             return text(o, "1");
         },
         false, 0},
        {"nak", [](const Seen& s) { return std::vector<Bytes>{answer(s, kMsgCmdNak, "")}; }, false,
         0},
        {"record of 271",
         [](const Seen& s) {
             Bytes r = answer(s, 0, "1");
             // A valid frame stands at the front, so it is the record's length alone that makes
             // serialAwait give up, before feed sees a byte.
             r.resize(271, 0);
             return std::vector<Bytes>{r};
         },
         false, 0},
        {"record of length 0", [](const Seen&) { return std::vector<Bytes>{Bytes{}}; }, false, 0},
        {"exactly 256 payload bytes",
         [&full](const Seen& s) { return std::vector<Bytes>{answer(s, 0, full)}; }, true, 256},
        {"split records",
         [](const Seen& s) {
             Bytes f = text(s, "MinorHi Normal")[0];
             // The cuts after bytes 1 and 9 make the reassembly carry a partial frame across
             // receive calls. The payload is 14 characters and the zero byte, hence 15.
             return std::vector<Bytes>{Bytes(f.begin(), f.begin() + 1),
                                       Bytes(f.begin() + 1, f.begin() + 9),
                                       Bytes(f.begin() + 9, f.end())};
         },
         true, 15},
        {"frame then bytes behind it",
         [](const Seen& s) {
             Bytes f = text(s, "7")[0];
             // The frame is complete before these bytes, so they do not spoil it; feed keeps them
             // as leftover until a later drain.
             f.insert(f.end(), 20, 0x55);
             return std::vector<Bytes>{f};
         },
         true, 2},
        {"a late answer and its own in one record",
         [](const Seen& s) {
             Seen old = s;
             // feed stops at the first whole frame and holds the rest. After the old number is
             // refused, the next wait must find "new" in the leftover, as no further record comes.
             old.sequence = uint16_t(s.sequence - 1);
             Bytes r = text(old, "late answer")[0];
             Bytes own = text(s, "new")[0];
             r.insert(r.end(), own.begin(), own.end());
             return std::vector<Bytes>{r};
         },
         true, 4},
        {"length word out of range",
         [](const Seen&) {
             return std::vector<Bytes>{Bytes{0x01, 0x20, 0, 0}};
         },
         false, 0},
    };
    for (Case& c : cases) {
        setUp();
        ScriptedPort port(c.script);
        ModReply reply;
        // The filler proves that the exchange ends the text itself: "25.0" has 5 payload bytes,
        // and index 5 must change from 0x77 to 0.
        std::memset(reply.data, 0x77, sizeof reply.data);
        // setUp left the module alive; cleared here, the flag can only be set again by a
        // successful QueryIntf.
        isAlive = {0, 0};
        const _MsgBuf* f = QueryIntf(9, 0, nullptr, 0, &reply);
        EXPECT_EQ(f != nullptr, c.ok) << c.name;
        EXPECT_EQ(isAlive.alive, c.ok ? 1u : 0u) << c.name;
        if (f && c.ok) {
            EXPECT_EQ(f->payloadLength(), c.payload) << c.name;
            if (c.payload == 256)
                EXPECT_EQ(std::memcmp(reply.data, full.data(), 256), 0);
            else
                EXPECT_EQ(reply.data[c.payload], '\0') << c.name;
        }
        // The request: address word 1, a read, no payload.
        ASSERT_EQ(port.seen().size(), 1u) << c.name;
        EXPECT_EQ(port.seen()[0].opcode, 9);
        EXPECT_EQ(port.seen()[0].payload, "");
    }
}

TEST(SoloLink, NoAnswerEndsAfterThreeHundredMilliseconds) {
    setUp();
    ScriptedPort port(nullptr);
    ModReply reply;
    int64_t t0 = plat::monotonicMs();
    EXPECT_EQ(QueryIntf(2, 0, nullptr, 0, &reply), nullptr);
    // The silent port uses up all the time left in one receive, so the elapsed time is exact and
    // not just a lower bound.
    EXPECT_EQ(plat::monotonicMs() - t0, kSoloAnswerWaitMs);
    // The link is free again.
    port.setScript([](const Seen& s) { return text(s, "1"); });
    EXPECT_NE(QueryIntf(2, 0, nullptr, 0, &reply), nullptr);
}

TEST(SoloLink, LateAnswerOfAnEarlierExchangeIsNotTakenForTheNext) {
    setUp();
    std::vector<Bytes> late;
    ScriptedPort port([&](const Seen& s) {
        // The first answer comes too late: it is there when the next
        // exchange starts.
        if (late.empty()) {
            late = text(s, "old");
            return std::vector<Bytes>{};
        }
        return text(s, "new");
    });
    ModReply reply;
    EXPECT_EQ(QueryIntf(2, 0, nullptr, 0, &reply), nullptr);
    // This is a well-formed answer for the same opcode 2. The drain must take it before the new
    // request is written, or "old" would be first in the queue.
    port.inject(late[0]);  // it arrives after the wait ended
    port.setScript([](const Seen& s) { return text(s, "new"); });
    ASSERT_NE(QueryIntf(2, 0, nullptr, 0, &reply), nullptr);
    EXPECT_STREQ(reply.data, "new");
}

TEST(SoloLink, SecondExchangeWhileOneRunsFailsAtOnce) {
    setUp();
    ScriptedPort port([](const Seen& s) { return text(s, "1"); });
    ASSERT_EQ(sem_trywait(&sem_ipc), 0);  // another exchange holds the link
    ModReply reply;
    // This must return without waiting: the only post comes later on this same thread, so a
    // blocking wait would hang the test.
    EXPECT_EQ(QueryIntf(2, 0, nullptr, 0, &reply), nullptr);
    EXPECT_TRUE(port.seen().empty());
    sem_post(&sem_ipc);
    EXPECT_NE(QueryIntf(2, 0, nullptr, 0, &reply), nullptr);
}

}  // namespace
