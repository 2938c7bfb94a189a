// Answers of the opcode table: reads, refusals, the identity EEPROM window,
// forwarded module settings and the bus-busy queue.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "IO_module/gateway.h"
#include "IO_module/msg_proc.h"
#include "device/eeprom.h"
#include "gateway_fixture.h"
#include "pinctl/segment.h"

using namespace gwtest;

namespace {

class OpcodeTable : public GatewayTest {};

TEST_F(OpcodeTable, FramesThatGetNoAnswerOrANak) {
    struct Case {
        const char* what;
        _MsgBuf f;
        int rc;
        bool answered;
    };
    const Case cases[] = {
        {"opcode without a row", request(29, kMsgCmdGet, 0), kMsgOk, false},
        {"opcode above 75", request(76, kMsgCmdGet, 0), kMsgRejected, true},
        {"accepted without dispatch", frame(37, kMsgCmdGet, MsgAddress::make(1, 0, 7, 1), {}, 2),
         kMsgOk, false},
        {"type above 2", frame(37, kMsgCmdGet, MsgAddress::make(1, 0, 7, 1), {}, 3), kMsgRejected,
         true},
        {"write of an opcode that is no setting", request(37, kMsgCmdSet, 3), kMsgFault, true},
        {"value list read without its slot byte", request(46, kMsgCmdGet, 0), kMsgFault, true},
        {"setting write not from the endpoint",
         frame(14, kMsgCmdSet, MsgAddress::make(1, 3, kMsgChanSerial, 0), text("5")), kMsgFault,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearSent();
        EXPECT_EQ(dispatch(c.f), c.rc);
        auto sent = sentOn(c.f.address().channel());
        ASSERT_EQ(sent.size(), c.answered ? 1u : 0u);
        if (c.answered) {
            EXPECT_EQ(sent[0].command(), kMsgCmdNak);
        }
    }
}

TEST_F(OpcodeTable, UnitInventoryReadIsAnsweredWithAChecksummedDataReply) {
    dispatch(request(37, kMsgCmdGet, 0, kMsgKindUnitList));
    _MsgBuf r = reply();
    EXPECT_EQ(r.type(), kMsgTypeResponse);
    EXPECT_EQ(r.address().kind(), kMsgKindGateway);
    EXPECT_EQ(r.sequence(), 7);
    EXPECT_TRUE(msgFrameValid(r));
    EXPECT_EQ(r.payload[0], 11);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r.payload) + 5), "VORN");
}

// The identity window: offset and length as four hex digits each.
class IdentityWindow : public GatewayTest {
   protected:
    void SetUp() override {
        GatewayTest::SetUp();
        for (int i = 0; i < 147; ++i) get_shm_eepromp()[i] = uint8_t(i);
    }
};

TEST_F(IdentityWindow, ReadReturnsRawBytesAtTheOffset) {
    dispatch(request(7, kMsgCmdGet, 0, 0, text("00100010", false)));
    _MsgBuf r = reply();
    ASSERT_EQ(r.payloadLength(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(r.payload[i], 16 + i);
}

TEST_F(IdentityWindow, RefusedRequestsAreNakedAndWriteNothing) {
    struct Case {
        const char* what;
        uint16_t command;
        std::vector<uint8_t> payload;
    };
    std::vector<uint8_t> shortWrite = text("00200008", false);
    shortWrite.insert(shortWrite.end(), {0xAA, 0xAA, 0xAA});  // 3 of the 8 bytes claimed
    std::vector<uint8_t> pastWindow = text("00900004", false);
    pastWindow.insert(pastWindow.end(), 4, 0xAA);
    std::vector<uint8_t> nonHex = text("00g00001", false);
    nonHex.push_back(0xAA);
    const Case cases[] = {
        {"offset 147", kMsgCmdGet, text("00930001", false)},
        {"length 147", kMsgCmdGet, text("00000093", false)},
        {"length 0", kMsgCmdGet, text("00100000", false)},
        {"fields cut short", kMsgCmdGet, text("0010", false)},
        {"non-hex digit in a read", kMsgCmdGet, text("001x0002", false)},
        {"write shorter than its length", kMsgCmdSet, shortWrite},
        {"write past the window", kMsgCmdSet, pastWindow},
        {"non-hex digit in a write", kMsgCmdSet, nonHex},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearSent();
        dispatch(request(7, c.command, 0, 0, c.payload));
        EXPECT_EQ(reply().command(), kMsgCmdNak);
    }
    for (int i = 0; i < 147; ++i) ASSERT_EQ(get_shm_eepromp()[i], uint8_t(i)) << i;
}

TEST_F(IdentityWindow, WriteStoresTheBytesAndIsAcked) {
    std::vector<uint8_t> p = text("00200003", false);
    p.insert(p.end(), {'X', 'Y', 'Z'});
    dispatch(request(7, kMsgCmdSet, 0, 0, p));
    EXPECT_EQ(reply().command(), kMsgCmdAck);
    EXPECT_EQ(std::memcmp(get_shm_eepromp() + 0x20, "XYZ", 3), 0);
    EXPECT_EQ(get_shm_eepromp()[0x23], 0x23);
}

// Module settings: forwarded on the bus for slots 1-10.
class Forwarding : public GatewayTest {
   protected:
    // A module that answers a write with code (ACK or NAK) and a read with
    // an empty value list of its slot.
    void answerWith(uint16_t code) {
        setModule([code](const _MsgBuf& c) { return answerTo(c, code); });
    }
    static _MsgBuf answerTo(const _MsgBuf& c, uint16_t code) {
        if (c.command() == kMsgCmdSet) return answer(c.opcode(), code, {});
        return answer(c.opcode(), kMsgCmdGet, {0, c.payload[1]});
    }
};

TEST_F(Forwarding, WriteReachesTheModuleWithSlotAndText) {
    answerWith(kMsgCmdAck);
    dispatch(request(50, kMsgCmdSet, 3, 0, text("1")));
    EXPECT_EQ(reply().command(), kMsgCmdAck);
    auto bus = sentOn(kMsgChanBus);
    ASSERT_EQ(bus.size(), 1u);
    EXPECT_EQ(bus[0].command(), kMsgCmdSet);
    EXPECT_EQ(bus[0].opcode(), 50);
    EXPECT_EQ(bus[0].address().kind(), kMsgKindGateway);
    ASSERT_EQ(bus[0].payloadLength(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(bus[0].payload, bus[0].payload + 4),
              (std::vector<uint8_t>{1, 3, '1', 0}));
}

TEST_F(Forwarding, ModuleNakOrSilenceIsAnsweredNak) {
    // The module's NAK: the requester is told that the value was refused.
    answerWith(kMsgCmdNak);
    dispatch(request(14, kMsgCmdSet, 2, 0, text("7")));
    EXPECT_EQ(reply().command(), kMsgCmdNak);
    ASSERT_EQ(reply().payloadLength(), 1u);
    EXPECT_EQ(reply().payload[0], kMsgNakRefused);

    // Silence says nothing of the value.
    clearSent();
    setModule([](const _MsgBuf&) { return std::nullopt; });
    dispatch(request(14, kMsgCmdSet, 2, 0, text("7")));
    EXPECT_EQ(reply().command(), kMsgCmdNak);
    EXPECT_EQ(reply().payloadLength(), 0u);
}

TEST_F(Forwarding, LongTextIsCutAndAShortFrameReadsNoLeftovers) {
    answerWith(kMsgCmdAck);
    dispatch(request(15, kMsgCmdSet, 4, 0, text(std::string(30, 'a'))));
    auto bus = sentOn(kMsgChanBus);
    ASSERT_EQ(bus.size(), 1u);
    EXPECT_EQ(bus[0].payloadLength(), 19u + 3);
    EXPECT_EQ(bus[0].payload[21], 0);

    // A frame with no payload: the leftover bytes of the buffer are not text.
    clearSent();
    _MsgBuf f = request(15, kMsgCmdSet, 4);
    std::memset(f.payload, 'z', sizeof f.payload);
    dispatch(f);
    bus = sentOn(kMsgChanBus);
    ASSERT_EQ(bus.size(), 1u);
    EXPECT_EQ(bus[0].payloadLength(), 3u);
}

TEST_F(Forwarding, UnitWritesAndOtherSystemTypesAreAckedWithoutTheBus) {
    answerWith(kMsgCmdNak);
    dispatch(request(50, kMsgCmdSet, 0, 0, text("1")));
    EXPECT_EQ(reply().command(), kMsgCmdAck);
    clearSent();
    system_type = 8;
    dispatch(request(50, kMsgCmdSet, 3, 0, text("1")));
    EXPECT_EQ(reply().command(), kMsgCmdAck);
    EXPECT_TRUE(sentOn(kMsgChanBus).empty());
}

TEST_F(Forwarding, BusyWriteIsNakedQueuedAndSentAfterTheNextExchange) {
    // While the bus is held by a read of the polling, two writes arrive;
    // the first waits in the queue, the second is lost.
    std::vector<uint16_t> nested;
    setModule([&](const _MsgBuf& c) -> std::optional<_MsgBuf> {
        if (c.opcode() == 46 && nested.empty()) {
            _MsgBuf w1 = request(16, kMsgCmdSet, 5, 0, text("first"));
            _MsgBuf w2 = request(17, kMsgCmdSet, 6, 0, text("second"));
            nested.push_back(uint16_t(msg_checkAndParse(&w1)));
            nested.push_back(uint16_t(msg_checkAndParse(&w2)));
        }
        return answerTo(c, kMsgCmdAck);
    });
    const uint8_t poll[2] = {1, 2};
    EXPECT_EQ(msg_SendCmdAndCheckForResp(46, kMsgChanBus, poll, 2, 0), kMsgOk);
    EXPECT_EQ(nested, (std::vector<uint16_t>{kMsgFault, kMsgFault}));

    auto bus = sentOn(kMsgChanBus);
    ASSERT_EQ(bus.size(), 2u);
    EXPECT_EQ(bus[1].opcode(), 16);
    EXPECT_EQ(bus[1].command(), kMsgCmdSet);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bus[1].payload) + 2), "first");

    // The queue is empty again: the next exchange sends nothing more.
    clearSent();
    EXPECT_EQ(msg_SendCmdAndCheckForResp(46, kMsgChanBus, poll, 2, 0), kMsgOk);
    EXPECT_EQ(sentOn(kMsgChanBus).size(), 1u);
}

// A write held while the polling has the bus, then a newer write: one of
// the same opcode and slot supersedes the held one, whether it goes out at
// once or is held itself, so the module ends with the newer value; one of
// another opcode or slot goes out and the held one after it.
TEST_F(Forwarding, HeldWriteNeverFollowsANewerWriteOfItsChannelAndNoOtherIsLost) {
    struct Write {
        uint16_t opcode;
        int slot;
        const char* value;
    };
    struct Case {
        const char* what;
        Write newer;
        bool newerHeld;  // the newer write also finds the bus busy
        // The newer write was answered "not done" and is asked again, as
        // an operator does, after the held one went out.
        bool askedAgain;
        std::vector<std::string> reached;  // "opcode/slot=value", in order
    };
    const Write held{49, 3, "1 -10.5"};
    const Case cases[] = {
        {"same channel, sent at once", {49, 3, "1 -20.5"}, false, false, {"49/3=1 -20.5"}},
        {"same channel, held too", {49, 3, "1 -20.5"}, true, false, {"49/3=1 -20.5"}},
        {"another channel, sent at once",
         {49, 3, "2 -20.5"},
         false,
         false,
         {"49/3=2 -20.5", "49/3=1 -10.5"}},
        {"another channel, held too",
         {49, 3, "2 -20.5"},
         true,
         true,
         {"49/3=1 -10.5", "49/3=2 -20.5"}},
        {"another opcode", {44, 3, "1 7"}, false, false, {"44/3=1 7", "49/3=1 -10.5"}},
        {"another slot", {49, 4, "1 -20.5"}, false, false, {"49/4=1 -20.5", "49/3=1 -10.5"}},
    };
    FakeClockScope fakeClock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Write> during{held};
        if (c.newerHeld) during.push_back(c.newer);
        std::vector<std::string> reached;
        bool silent = true;
        setModule([&](const _MsgBuf& cmd) -> std::optional<_MsgBuf> {
            if (cmd.opcode() == 46) {
                // The writes that arrive while the polling waits on a
                // silent module.
                for (const Write& w : during) {
                    _MsgBuf f = request(w.opcode, kMsgCmdSet, w.slot, 0, text(w.value));
                    EXPECT_EQ(msg_checkAndParse(&f), kMsgFault) << "a held write is not done";
                }
                during.clear();
                if (silent) return std::nullopt;
            } else {
                reached.push_back(std::to_string(cmd.opcode()) + "/" +
                                  std::to_string(cmd.payload[1]) + "=" +
                                  reinterpret_cast<const char*>(cmd.payload + 2));
            }
            return answerTo(cmd, kMsgCmdAck);
        });
        const uint8_t poll[2] = {1, 2};
        EXPECT_EQ(msg_SendCmdAndCheckForResp(46, kMsgChanBus, poll, 2, 0), kMsgTimeout);
        EXPECT_TRUE(reached.empty()) << "nothing goes out after an unanswered exchange";
        silent = false;
        if (!c.newerHeld) {
            dispatch(request(c.newer.opcode, kMsgCmdSet, c.newer.slot, 0, text(c.newer.value)));
        }
        // Any write still held goes out after the next answered exchange.
        EXPECT_EQ(msg_SendCmdAndCheckForResp(46, kMsgChanBus, poll, 2, 0), kMsgOk);
        if (c.askedAgain) {
            EXPECT_EQ(
                dispatch(request(c.newer.opcode, kMsgCmdSet, c.newer.slot, 0, text(c.newer.value))),
                kMsgOk);
        }
        EXPECT_EQ(reached, c.reached);
    }
}

// The answer wait ends 200 ms after the command on the steady clock, however
// many receive steps it took (on the fake bus each takes 1 ms of the fake
// clock, twice the pause of a pass).
TEST_F(Forwarding, AnswerWaitEndsOnTheClockAtItsDeadline) {
    struct Case {
        const char* what;
        int64_t answerMs;  // -1: never
        int rc;
    };
    const Case cases[] = {
        {"at once", 0, kMsgOk},
        {"after 150 ms", 150, kMsgOk},
        {"after 250 ms", 250, kMsgTimeout},
        {"never", -1, kMsgTimeout},
    };
    FakeClockScope fakeClock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dropBusAnswers();
        setAnswerDelay(c.answerMs);
        if (c.answerMs < 0)
            setModule([](const _MsgBuf&) { return std::nullopt; });
        else
            answerWith(kMsgCmdAck);
        const uint8_t poll[2] = {1, 2};
        const int64_t start = plat::monotonicMs();
        EXPECT_EQ(msg_SendCmdAndCheckForResp(46, kMsgChanBus, poll, 2, 0), c.rc);
        const int64_t took = plat::monotonicMs() - start;
        if (c.rc == kMsgOk) {
            EXPECT_GE(took, c.answerMs);
            EXPECT_LT(took, c.answerMs + 5);
        } else {
            EXPECT_GE(took, 200);
            EXPECT_LT(took, 205);
        }
    }
}

TEST_F(Forwarding, AlarmResetClearsTheSlotAndForwards) {
    answerWith(kMsgCmdAck);
    dispatch(request(41, kMsgCmdSet, 3));
    EXPECT_EQ(reply().command(), kMsgCmdAck);
    auto bus = sentOn(kMsgChanBus);
    ASSERT_EQ(bus.size(), 1u);
    EXPECT_EQ(bus[0].opcode(), 41);
}

TEST_F(OpcodeTable, RoutingRefusesFramesNoChannelOrModuleTakes) {
    struct Case {
        const char* what;
        MsgAddress addr;
        std::vector<uint8_t> payload;
        int rc;
    };
    const Case cases[] = {
        {"no such channel", MsgAddress::make(1, 0, 3, kMsgKindGateway), {1, 2}, kMsgNoSendChannel},
        {"bus frame not originated here",
         MsgAddress::make(1, 0, 0, kMsgKindStored),
         {1, 2},
         kMsgBusy},
        {"bus frame for slot 11", MsgAddress::make(1, 0, 0, kMsgKindGateway), {1, 11}, kMsgBusy},
        {"bus frame naming no slot", MsgAddress::make(1, 0, 0, kMsgKindGateway), {}, kMsgBusy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        _MsgBuf f = frame(37, kMsgCmdGet, c.addr, c.payload);
        int sent = 0;
        EXPECT_EQ(msg_ParseASSendBlock(&f, uint16_t(f.wireSize()), &sent), c.rc);
    }
}

// The result of an inventory request of slot 1, as the exit code of a
// child that leaves no root behind.
[[noreturn]] void exitWithInventoryResult() {
    const uint8_t p[2] = {1, 1};
    const int rc = msg_SendCmdAndCheckForResp(37, kMsgChanBus, p, 2, 0);
    removeRoot();
    _exit(rc);
}

TEST(BusNotReady, ExchangesFindTheBusBusyBeforeItsSemaphoreExists) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process in which the bus was never initialised.
    EXPECT_EXIT(exitWithInventoryResult(), ::testing::ExitedWithCode(kMsgBusy), "");
}

}  // namespace
