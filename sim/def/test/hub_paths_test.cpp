// The definition files of the hub line's cards against the path that serves
// them behind a hub unit: the simulated hub's answers to the line-card
// daemon's reads (identity lists, value lists), stored in the daemon's hub
// record by its own code; every row the hub menu and the hub pages show,
// of the hub unit and of a card in a hub slot, reads a value from that
// record, up to the instances they read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "boardsim.h"
#include "deffiles.h"
#include "device/chassis.h"
#include "hub.h"
#include "hub/hubutil.h"
#include "hubs.h"
#include "lc.h"
#include "modanswers.h"
#include "msg/defload.h"
#include "msg/replies.h"
#include "msg/systype.h"

namespace {

using deftest::defPath;
using deftest::frameOf;
using deftest::shown;
using deftest::unlessNak;

constexpr int kSlot = 3;  // the proxy card's slot
// The chassis lines whose slots take a hub proxy card.
struct Line {
    const char* type;
    uint32_t bit;
};
const Line kLines[] = {
    {"Morvessa", SYSTEM_COMPAT_MORVESSA},
    {"Ondessa", SYSTEM_COMPAT_ONDESSA},
};

constexpr int kHub = 1;         // the hub behind the one-hub proxy card in kSlot
constexpr int kHubSlot = 4;     // the hub slot of the card under test
constexpr int kHubReadMax = 4;  // instances of a hub row the craft and the pages read

// The line-card daemon's read of op for a unit of the hub, answered by the
// simulated hub and stored in the daemon's hub record as its request path
// stores it; false when the hub refuses or the record does not take it.
bool hubReads(boardsim::Board& b, VornProxyRecord& record, uint16_t op, int unit) {
    const boardsim::Bytes payload = {1, uint8_t(unit)};
    _MsgBuf rq = frameOf(MsgAddress{lcHubFrameAddress(kSlot, kHub)}, kMsgTypeCommand, op,
                         kMsgCmdGet, payload);
    const std::optional<_MsgBuf> a =
        unlessNak(boardsim::hubAnswer(b, kSlot, rq.bytes(), rq.wireSize()));
    return a && lcHubAnswerGood(&*a, kSlot, kHub) &&
           lc_vrn_databaseUpdate(&record, kSlot, kHub, op, a->payload, a->payloadLength(), 0) == 0;
}

// Each row of a hub table that the hub menu and the hub pages show reads a
// value of the unit from the daemon's record (up to the instances read).
void hubRowsRead(VornProxyRecord& record, const AttrCli* rows, int n, int unit, bool infoOnly) {
    for (int r = 0; r < n; ++r) {
        const AttrCli& a = rows[r];
        if (!shown(a) || (infoOnly && !a.isInfo) || a.baseCode < 200) continue;
        SCOPED_TRACE(a.baseLabel);
        const ParseIntfEntry* e = findParseIntf(a.baseLabel);
        ASSERT_NE(e, nullptr) << "the line-card daemon has no row";
        for (int k = 1; k <= std::min(std::max(1, a.numIndex), kHubReadMax); ++k) {
            char held[16];
            lc_vrn_getDatabase(&record, kHub, unit, k - 1, e->opcode, held, sizeof held);
            EXPECT_TRUE(held[0] && std::strcmp(held, kAnsNA) != 0)
                << "channel " << k << " reads NA behind a hub (opcode " << e->opcode << ")";
        }
    }
}

// Every card model of the hub line in a hub slot, with the hub's own rows:
// each row shown reads a value through the hub's lists.
TEST(DefinitionPaths, EveryHubCardFileBehindAHub) {
    for (const Line& line : kLines) {
        SCOPED_TRACE(line.type);
        static AttrCli hubRows[kMaxAttrs];
        helpOffset = 0;
        const int hn = loadCliDefByParts(defPath(chassis_map_name_to_file("VORN", 4)).c_str(),
                                         hubRows, 0, basecode_common_inclusion);
        ASSERT_GT(hn, 0);
        for (int i = 0; i < chassis_name_file_type_table_num(); ++i) {
            const char* model = chassis_get_name_per_entry(i, 4);
            if (!model || std::strcmp(model, "VORN") == 0 || std::strcmp(model, "Unknown") == 0)
                continue;
            SCOPED_TRACE(model);
            boardsim::Board b;
            boardsim::initBoard(b, boardsim::chassisByName(line.type));
            const char* proxy = chassis_map_type_to_name(kCardTypeHubProxy, line.bit);
            ASSERT_EQ(boardsim::plugCard(b, kSlot, proxy, 1), "");
            const std::string slot = std::to_string(kSlot), hub = std::to_string(kHub);
            ASSERT_EQ(boardsim::hubCommand(b, {"hub", "plug", slot, hub}, nullptr), "OK");
            ASSERT_EQ(boardsim::hubCommand(
                          b, {"hub", "card", slot, hub, std::to_string(kHubSlot), model}, nullptr),
                      "OK");

            VornProxyRecord record{};
            record.proxyType = kCardTypeHubProxy;
            VornHubUnit& h = record.hub[kHub - 1];
            h.cardType = b.hubs->bySlot[kSlot][kHub - 1].units[0].type;
            h.online = 1;
            for (VornHubSlotUnit& u : h.slot) u.cardType = kCardTypeEmpty;
            h.slot[kHubSlot - 1].cardType = b.hubs->bySlot[kSlot][kHub - 1].units[kHubSlot].type;
            for (uint16_t op : {1, 3, 4, 5}) EXPECT_TRUE(hubReads(b, record, op, 0)) << op;
            for (int unit : {0, kHubSlot}) EXPECT_TRUE(hubReads(b, record, 46, unit)) << unit;

            static AttrCli rows[kMaxAttrs];
            const int n = loadCliDefByParts(defPath(chassis_map_name_to_file(model, 4)).c_str(),
                                            rows, 1, nullptr);
            ASSERT_GT(n, 0);
            hubRowsRead(record, hubRows, hn, 0, false);
            hubRowsRead(record, hubRows, hn, kHubSlot, true);
            hubRowsRead(record, rows, n, kHubSlot, false);
        }
    }
}

}  // namespace
