// The module-bus exchange takes only the answer it asked for: a response of
// the asked opcode from the asked slot, carrying the command's own
// sequence. Other frames are dropped unstored and the wait goes on within
// its 200 ms; an ACK to a read is a failed ask.
#include <cstring>
#include <string>

#include "IO_module/moddb.h"
#include "IO_module/msg_proc.h"
#include "gateway_fixture.h"

using namespace gwtest;

namespace {

class BusExchange : public GatewayTest {
   protected:
    std::string serial(int slot) {
        std::lock_guard<std::mutex> lock(moduleLock);
        return module[slot - 1].serial;
    }
    std::string model(int slot) {
        std::lock_guard<std::mutex> lock(moduleLock);
        return module[slot - 1].model;
    }
};

// A module's identity answer as it comes over the bus: {1, slot, text}.
_MsgBuf identity(uint16_t opcode, int slot, const std::string& s, int addressSlot = 0) {
    std::vector<uint8_t> p{1, uint8_t(slot)};
    p.insert(p.end(), s.begin(), s.end());
    p.push_back(0);
    _MsgBuf f = answer(opcode, kMsgCmdGet, p);
    MsgAddress a = f.address();
    a.setSlot(addressSlot);
    f.setAddress(a);
    msgSealFrame(f);
    return f;
}

TEST_F(BusExchange, OnlyTheAskedAnswerIsTakenWithinTheWait) {
    struct Left {
        _MsgBuf f;
        int64_t atMs;  // readable from this long after the command
    };
    struct Case {
        const char* what;
        std::vector<Left> left;         // frames already on the bus
        std::optional<_MsgBuf> answer;  // the module's answer to the command
        int set;                        // 1: the command is a write
        int rc;
        bool withinWait;  // ended before the 200 ms deadline
        std::string serial3, serial4, model3;
    };
    const _MsgBuf right = identity(1, 3, "SN3");
    const Case cases[] = {
        {"right answer", {}, right, 0, kMsgOk, true, "SN3", "", ""},
        {"right answer naming its slot in the address",
         {},
         identity(1, 3, "SN3", 3),
         0,
         kMsgOk,
         true,
         "SN3",
         "",
         ""},
        {"answer of another slot", {}, identity(1, 4, "SN4"), 0, kMsgTimeout, false, "", "", ""},
        {"address of another slot",
         {},
         identity(1, 3, "SN4", 4),
         0,
         kMsgTimeout,
         false,
         "",
         "",
         ""},
        {"another opcode", {}, identity(5, 3, "MX"), 0, kMsgTimeout, false, "", "", ""},
        {"a command, not an answer",
         {},
         frame(1, kMsgCmdGet, MsgAddress::make(1, 0, kMsgChanBus, kMsgKindStored), {1, 3, 'X', 0}),
         0,
         kMsgTimeout,
         false,
         "",
         "",
         ""},
        {"ACK to a read", {}, answer(1, kMsgCmdAck, {}), 0, kMsgRejected, true, "", "", ""},
        {"NAK to a read", {}, answer(1, kMsgCmdNak, {}), 0, kMsgRejected, true, "", "", ""},
        {"ACK to a write", {}, answer(1, kMsgCmdAck, {}), 1, kMsgOk, true, "", "", ""},
        {"ACK of another opcode to a write",
         {},
         answer(15, kMsgCmdAck, {}),
         1,
         kMsgTimeout,
         false,
         "",
         "",
         ""},
        {"a late frame before the right one",
         {{identity(5, 3, "MX"), 0}, {identity(1, 4, "SN4"), 30}},
         right,
         0,
         kMsgOk,
         true,
         "SN3",
         "",
         ""},
        {"only wrong frames until the deadline",
         {{identity(5, 3, "MX"), 0}, {answer(5, kMsgCmdAck, {}), 50}, {identity(1, 4, "SN4"), 150}},
         std::nullopt,
         0,
         kMsgTimeout,
         false,
         "",
         "",
         ""},
    };
    FakeClockScope fakeClock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mod_InitDatabase();
        dropBusAnswers();
        const int64_t start = plat::monotonicMs();
        for (const Left& l : c.left) leaveOnBus(l.f, start + l.atMs);
        const std::optional<_MsgBuf> a = c.answer;
        setModule([a](const _MsgBuf&) { return a; });
        const uint8_t ask[2] = {1, 3};
        EXPECT_EQ(msg_SendCmdAndCheckForResp(1, kMsgChanBus, ask, sizeof ask, c.set), c.rc);
        const int64_t took = plat::monotonicMs() - start;
        if (c.withinWait)
            EXPECT_LT(took, 200);
        else
            EXPECT_GE(took, 200);
        EXPECT_EQ(serial(3), c.serial3);
        EXPECT_EQ(serial(4), c.serial4);
        EXPECT_EQ(model(3), c.model3);
        // Nothing is ever answered back to a module.
        for (const _MsgBuf& f : sentOn(kMsgChanBus)) EXPECT_EQ(f.type(), kMsgTypeCommand);
        clearSent();
    }
}

// A module answers its commands in order, so an answer that came after the
// gateway gave up is read first at the next exchange with that slot. Its
// sequence tells it from the answer of the command now sent: a late ACK
// never confirms a write the module refused, a late NAK never fails one it
// took, and an address that names no slot (the command's own address,
// echoed) ties an answer to its slot only through its sequence.
TEST_F(BusExchange, AnEarlierCommandsLateAnswerIsDroppedByItsSequence) {
    struct Case {
        const char* what;
        int earlierSlot;              // 0: no earlier command
        uint16_t lateCommand;         // the earlier command's late answer
        int lateAddressSlot;          // slot field of that answer's address
        std::optional<uint16_t> own;  // the module's answer to this command
        int ownAddressSlot;           // slot field of that answer's address
        int rc;
        bool withinWait;
    };
    const Case cases[] = {
        {"own ACK naming no slot", 0, 0, 0, kMsgCmdAck, 0, kMsgOk, true},
        {"own ACK naming its slot", 0, 0, 0, kMsgCmdAck, 3, kMsgOk, true},
        {"own NAK", 0, 0, 0, kMsgCmdNak, 0, kMsgRejected, true},
        {"late ACK of an earlier write to the slot, then own NAK", 3, kMsgCmdAck, 0, kMsgCmdNak, 0,
         kMsgRejected, true},
        {"late ACK naming the slot, then own NAK", 3, kMsgCmdAck, 3, kMsgCmdNak, 0, kMsgRejected,
         true},
        {"late NAK of an earlier write to the slot, then own ACK", 3, kMsgCmdNak, 0, kMsgCmdAck, 0,
         kMsgOk, true},
        {"late ACK of an earlier write to the slot, then silence", 3, kMsgCmdAck, 0, std::nullopt,
         0, kMsgTimeout, false},
        {"ACK naming no slot, of an earlier write to slot 5", 5, kMsgCmdAck, 0, std::nullopt, 0,
         kMsgTimeout, false},
        {"answer of the command's sequence naming slot 5", 0, 0, 0, kMsgCmdAck, 5, kMsgTimeout,
         false},
    };
    const uint8_t write3[] = {1, 3, '-', '2', '1', '.', '5', 0};
    FakeClockScope fakeClock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dropBusAnswers();
        clearSent();
        // The earlier write gets no answer within the wait: its answer is
        // left on the bus, late, with that command's sequence.
        if (c.earlierSlot != 0) {
            setModule(nullptr);
            const uint8_t earlier[] = {1, uint8_t(c.earlierSlot), '-', '1', '1', '.', '5', 0};
            ASSERT_EQ(msg_SendCmdAndCheckForResp(49, kMsgChanBus, earlier, sizeof earlier, 1),
                      kMsgTimeout);
            const std::vector<_MsgBuf> sent = sentOn(kMsgChanBus);
            ASSERT_EQ(sent.size(), 1u);
            _MsgBuf late = answer(49, c.lateCommand, {});
            late.setSequence(sent[0].sequence());
            MsgAddress a = late.address();
            a.setSlot(c.lateAddressSlot);
            late.setAddress(a);
            msgSealFrame(late);
            leaveOnBus(late, plat::monotonicMs() + 5);
            clearSent();
        }
        const std::optional<uint16_t> own = c.own;
        const int ownSlot = c.ownAddressSlot;
        setModule([own, ownSlot](const _MsgBuf&) -> std::optional<_MsgBuf> {
            if (!own) return std::nullopt;
            _MsgBuf f = answer(49, *own, {});
            MsgAddress a = f.address();
            a.setSlot(ownSlot);
            f.setAddress(a);
            return f;
        });
        setAnswerDelay(20);
        const int64_t start = plat::monotonicMs();
        EXPECT_EQ(msg_SendCmdAndCheckForResp(49, kMsgChanBus, write3, sizeof write3, 1), c.rc);
        const int64_t took = plat::monotonicMs() - start;
        if (c.withinWait)
            EXPECT_LT(took, 200);
        else
            EXPECT_GE(took, 200);
        setAnswerDelay(0);
    }
}

// Each bus command carries a sequence of its own, never 0, whichever path
// sends it: a read, a write, and the deferred write sent after them.
TEST_F(BusExchange, EveryBusCommandCarriesTheNextSequence) {
    setModule([](const _MsgBuf& cmd) { return answer(cmd.opcode(), kMsgCmdAck, {}); });
    const uint8_t ask[2] = {1, 3};
    const uint8_t write[] = {1, 4, '1', 0};
    msg_PushSendQueue(15, kMsgChanBus, write, sizeof write, 1);
    EXPECT_EQ(msg_SendCmdAndCheckForResp(14, kMsgChanBus, write, sizeof write, 1), kMsgOk);
    EXPECT_EQ(msg_SendCmdAndCheckForResp(37, kMsgChanBus, ask, sizeof ask, 0), kMsgRejected);
    const std::vector<_MsgBuf> sent = sentOn(kMsgChanBus);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].opcode(), 15) << "the deferred write follows the first exchange";
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_NE(sent[i].sequence(), 0) << i;
        if (i > 0) {
            EXPECT_EQ(sent[i].sequence(), uint16_t(sent[i - 1].sequence() + 1)) << i;
        }
    }
}

}  // namespace
