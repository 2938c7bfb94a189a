// The module-bus exchange takes only the answer it asked for: a response of
// the asked opcode from the asked slot. Other frames are dropped unstored
// and the wait goes on within its 200 ms; an ACK to a read is a failed ask.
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

}  // namespace
