// The answer matching of the shared exchange: over a link that feeds the
// frames a case makes from the request it saw, only the request's own
// answer is taken, within the link's one budget; and over the datagram
// link, a slot's late answer that arrives during the next slot's
// exchange is not taken for that one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "peer.h"
#include "platform/clock.h"

namespace {

using namespace lctest;
using Clock = std::chrono::steady_clock;
using Frame = std::vector<uint8_t>;

constexpr int kBudgetMs = 150;
constexpr uint16_t kRequestAddress = 0x33E0;  // slot 3, channel 7, kind 0
constexpr uint16_t kOpcode = 9;

// A frame answering req, changed by the case.
struct Answer {
    uint16_t sequenceDelta = 0;
    uint16_t address = kRequestAddress;
    uint16_t opcode = kOpcode;
    uint16_t type = kMsgTypeResponse;
    uint16_t command = kMsgCmdGet;
    const char* text = "right";
    bool badChecksum = false;
};

Frame build(const _MsgBuf& req, const Answer& a) {
    _MsgBuf f{};
    size_t n = msgComposeFrame(f, MsgAddress{a.address}, uint16_t(req.sequence() + a.sequenceDelta),
                               a.type, a.opcode, a.command, a.text, std::strlen(a.text) + 1);
    if (a.badChecksum) f.setChecksum(uint16_t(f.checksum() + 1));
    return Frame(f.bytes(), f.bytes() + n);
}

// The fake link: the request kept, then the case's frames fed one by one;
// once they are all fed it waits out the deadline, as a silent module.
_MsgBuf sent;
std::vector<Answer> script;
size_t fed = 0;

bool fakeSend(const _MsgBuf& frame, char*, size_t) {
    sent = frame;
    fed = 0;
    return true;
}

int fakeAwait(int64_t deadline, char*, size_t) {
    if (fed < script.size()) {
        Frame f = build(sent, script[fed++]);
        return lc::msg_RxProc(int(f.size()), f.data());
    }
    int64_t left = deadline - plat::monotonicMs();
    if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(left));
    return 0;
}

const LcLink kFakeLink = {kBudgetMs, nullptr, fakeSend, fakeAwait};

class Exchange : public ::testing::Test {
   protected:
    void SetUp() override { setUpChassis(8, 1, 8); }
};

TEST_F(Exchange, OnlyTheRequestsOwnAnswerIsTaken) {
    Answer right;
    Answer otherSequence;
    otherSequence.sequenceDelta = uint16_t(-1);
    otherSequence.text = "late";
    Answer otherSlot;
    otherSlot.address = 0x55E2;  // slot 5's answer
    otherSlot.text = "slot5";
    Answer otherOpcode;
    otherOpcode.opcode = 2;
    Answer command;  // the request's own echo is no answer
    command.type = kMsgTypeCommand;
    Answer gateway;            // the gateway sets its reply kind and the channel
    gateway.address = 0x3324;  // channel 1, kind 2
    Answer nak;
    nak.command = kMsgCmdNak;
    nak.text = "";
    Answer corrupt;
    corrupt.badChecksum = true;

    struct Case {
        const char* name;
        std::vector<Answer> frames;
        const char* taken;  // nullptr: the read fails
        bool atDeadline;    // the failure waits out the budget
    } cases[] = {
        {"right frame", {right}, "right", false},
        {"gateway's kind and channel", {gateway}, "right", false},
        {"wrong sequence", {otherSequence}, nullptr, true},
        {"wrong address", {otherSlot}, nullptr, true},
        {"wrong opcode", {otherOpcode}, nullptr, true},
        {"wrong type", {command}, nullptr, true},
        {"late frame before the right one", {otherSequence, otherSlot, right}, "right", false},
        {"only wrong frames", {otherSequence, otherSlot, otherOpcode, command}, nullptr, true},
        {"matching NAK is a refusal", {otherSequence, nak, right}, nullptr, false},
        {"matching bad checksum", {corrupt, right}, nullptr, false},
    };
    for (const Case& c : cases) {
        script = c.frames;
        _MsgBuf header{};
        header.setAddress(MsgAddress{kRequestAddress});
        header.setOpcode(kOpcode);
        header.setCommand(kMsgCmdGet);
        ModReply reply;
        char diag[100];
        auto t0 = Clock::now();
        const _MsgBuf* f = lcExchange(kFakeLink, 3, header, nullptr, 0, &reply, diag, sizeof diag);
        auto waited = Clock::now() - t0;
        if (c.taken) {
            ASSERT_NE(f, nullptr) << c.name << ": " << diag;
            EXPECT_STREQ(reply.data, c.taken) << c.name;
            EXPECT_EQ(f->sequence(), sent.sequence()) << c.name;
        } else {
            EXPECT_EQ(f, nullptr) << c.name;
            EXPECT_NE(diag[0], '\0') << c.name;
        }
        if (c.atDeadline)
            EXPECT_GE(waited, std::chrono::milliseconds(kBudgetMs - 5)) << c.name;
        else
            EXPECT_LT(waited, std::chrono::milliseconds(kBudgetMs)) << c.name;
    }
}

TEST_F(Exchange, EveryRequestCarriesTheNextSequence) {
    _MsgBuf header{}, a, b;
    header.setAddress(MsgAddress{kRequestAddress});
    header.setOpcode(kOpcode);
    ASSERT_NE(composeCmdMsg(&header, nullptr, 0, &a), nullptr);
    ASSERT_NE(composeCmdMsg(&header, nullptr, 0, &b), nullptr);
    EXPECT_NE(a.sequence(), 0);
    EXPECT_EQ(uint16_t(a.sequence() + 1), b.sequence());
}

// Slot 3 answers after the daemon gave up, while slot 5 is asked: slot 5
// gets its own answer, never slot 3's.
TEST_F(Exchange, LateAnswerOfOneSlotIsNotTheNextSlotsAnswer) {
    plugCard(3, 6);
    plugCard(5, 6);
    ScriptedPeer peer([](const Seen& s) -> std::optional<std::vector<uint8_t>> {
        if (MsgAddress{s.address}.slot() == 3) {
            // Past the 0.5 s budget; slot 5's request waits in the socket.
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            return dataReply(s, "33.3");
        }
        return dataReply(s, "55.5");
    });
    ModReply reply;
    EXPECT_EQ(QueryIntf(kOpcode, 0, nullptr, 0, &bdInfo[3], &reply), nullptr);
    ASSERT_NE(QueryIntf(kOpcode, 0, nullptr, 0, &bdInfo[5], &reply), nullptr);
    EXPECT_STREQ(reply.data, "55.5");
    ASSERT_EQ(peer.count(), 2u);
    EXPECT_EQ(MsgAddress{peer.seen()[1].address}.slot(), 5);
}

}  // namespace
