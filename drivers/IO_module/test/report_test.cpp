// The one-way report channel on a driven tick: the order and gaps of the
// lists, the value lists of the unit and the occupied slots with the wrap
// step, the NAK of a slot without values, and silence in mode 2.
#include "IO_module/report.h"

#include <cstring>

#include "IO_module/board_signals.h"
#include "IO_module/moddb.h"
#include "IO_module/thresholds.h"
#include "gateway_fixture.h"
#include "modmsg/timers.h"

using namespace gwtest;

namespace {

class Report : public GatewayTest {
   protected:
    void SetUp() override {
        GatewayTest::SetUp();
        ls_Init();
        ipc_resetForTest();
        const uint32_t start[kVrnTimers] = {50, 100, 100, 100, 100, 100, 550};
        for (int i = 0; i < kVrnTimers; ++i) vrn_timer[i] = start[i];
        vrn_remote_comm = 1;
    }
    void TearDown() override {
        vrn_remote_comm = 2;
        GatewayTest::TearDown();
    }
    static void known(int slot, bool withValues) {
        std::lock_guard<std::mutex> lock(moduleLock);
        ModuleSlotRecord& r = module[slot - 1];
        r.present = 1;
        r.type = 12;
        if (withValues) r.values[0] = {9, 0, "32.5"};
    }
    // Runs the reporter for the ticks; the (tick, opcode, command, payload
    // byte 1) of every frame sent on the serial link.
    struct Sent {
        int tick;
        int opcode;
        int command;
        int slot;
    };
    // The (tick, result) of every step that returned a report's code.
    std::vector<std::pair<int, int>> results;
    std::vector<Sent> run(int ticks) {
        std::vector<Sent> out;
        for (int t = 0; t < ticks; ++t) {
            clearSent();
            if (const int rc = ipc_sendPackets()) results.push_back({t, rc});
            for (const _MsgBuf& f : sentOn(kMsgChanSerial)) {
                EXPECT_TRUE(msgFrameValid(f));
                out.push_back({t, f.opcode(), f.command(), f.opcode() == 46 ? f.payload[1] : -1});
            }
            for (auto& v : vrn_timer) msgCountDown(v);
        }
        return out;
    }
};

TEST_F(Report, ListsGoOutInOrderWithTheirGapsThenTheValueLists) {
    known(2, true);
    known(7, true);
    auto sent = run(2600);
    std::vector<std::pair<int, int>> got;
    for (const Sent& s : sent) got.push_back({s.tick, s.opcode});
    const std::vector<std::pair<int, int>> expect = {{100, 37}, {150, 1},  {200, 5},   {250, 3},
                                                     {300, 4},  {550, 46}, {1050, 46}, {1550, 46},
                                                     {2550, 46}};  // 2050: the wrap step
    EXPECT_EQ(got, expect);
    EXPECT_EQ(results, expect) << "a step's result names the report it sent, and only then";
    // Slot 0, 2, 7, then the wrap step sends nothing, then 0 again.
    std::vector<int> slots;
    for (const Sent& s : sent)
        if (s.opcode == 46) slots.push_back(s.slot);
    EXPECT_EQ(slots, (std::vector<int>{0, 2, 7, 0}));
    EXPECT_EQ(sent[0].command, kMsgCmdGet);
}

TEST_F(Report, InventoryStartsWithTheUnitAndASlotWithoutValuesIsNaked) {
    known(3, false);
    vrn_timer[0] = 0;
    vrn_timer[1] = 0;
    clearSent();
    EXPECT_EQ(ipc_sendPackets(), 37);
    auto inv = sentOn(kMsgChanSerial);
    ASSERT_EQ(inv.size(), 1u);
    const uint8_t head[] = {11, 0, 0, 16, ' ', 'V', 'O', 'R', 'N', 0};
    EXPECT_EQ(std::memcmp(inv[0].payload, head, sizeof head), 0);
    EXPECT_EQ(inv[0].address().kind(), kMsgKindGateway);
    _MsgBuf f{};
    ipc_sendSlotDatabaseUpdate(&f);  // the unit's list
    clearSent();
    ipc_sendSlotDatabaseUpdate(&f);  // slot 3: no values
    auto nak = sentOn(kMsgChanSerial);
    ASSERT_EQ(nak.size(), 1u);
    EXPECT_EQ(nak[0].command(), kMsgCmdNak);
    EXPECT_EQ(nak[0].length(), 12);
}

TEST_F(Report, NothingInTwoWayMode) {
    vrn_remote_comm = 2;
    EXPECT_TRUE(run(1200).empty());
}

}  // namespace
