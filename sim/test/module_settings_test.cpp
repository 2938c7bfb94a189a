// The simulated modules' settings against their cards' definition files:
// a module takes a value its card's page offers and refuses any other,
// keeping its own, with a NAK that says the value was refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "boardsim.h"
#include "device/chassis.h"
#include "lc.h"
#include "modmsg/frame.h"
#include "msg/defload.h"
#include "msg/systype.h"

namespace {

constexpr int kSlot = 3;

boardsim::Board boardWith(const char* type, const char* model) {
    boardsim::Board b;
    boardsim::initBoard(b, boardsim::chassisByName(type));
    b.defDir = std::string(ZELV_SOURCE_DIR) + "/sim/def";
    EXPECT_EQ(boardsim::plugCard(b, kSlot, model, 1), "");
    return b;
}

TEST(ModuleSettings, TakeWhatTheCardsPageOffers) {
    struct Case {
        const char* type;
        const char* model;
        int opcode;
        const char* text;  // as the line-card daemon writes it
        bool taken;
        const char* held = nullptr;  // the first channel's token after, when checked
    };
    const Case cases[] = {
        // A radio: one of its choices, a number in any spelling, held as
        // the card lists it.
        {"Morvessa", "MA-EDFA17", 50, "1 0", true},
        {"Morvessa", "MA-EDFA17", 50, "1 7", false},
        {"Morvessa", "MA-EDFA17", 44, "2 6.0", true},
        {"Morvessa", "MA-EDFA17", 44, "1 3", true, "3.0"},
        {"Morvessa", "MA-EDFA17", 44, "1 three", false},
        {"Morvessa", "MA-EDFA17", 44, "1 7", false},
        // A range: a number within its bounds.
        {"Morvessa", "MA-EDFA17", 18, "2 20", true},
        {"Morvessa", "MA-EDFA17", 18, "1 0.5", true},
        {"Morvessa", "MA-EDFA17", 18, "1 25", false},
        {"Morvessa", "MA-EDFA17", 18, "1 -0.1", false},
        {"Morvessa", "MA-EDFA17", 18, "1 1e1", false},
        // The range linked to Mode (1): group 1's bounds, 14 to 23.
        {"Ondessa", "OA-EDFA17", 56, "1 23", true},
        {"Ondessa", "OA-EDFA17", 56, "1 28", false},
        {"Ondessa", "OA-EDFA17", 56, "1 12", false},
        // Without a spec: a number.
        {"VORN", "VA-EDFA17", 15, "1 13.5", true},
        {"VORN", "VA-EDFA17", 15, "1 -2", true},
        {"VORN", "VA-EDFA17", 15, "1 abc", false},
        {"VORN", "VA-EDFA17", 15, "1 13.5dB", false},
        {"VORN", "VA-EDFA17", 15, "1 .", false},
        {"Morvessa", "MR-PIN", 49, "1 -10.5", true},
        // A whole value: every channel's token.
        {"Morvessa", "MA-EDFA17", 44, "3.0 0.0", true},
        {"Morvessa", "MA-EDFA17", 44, "3.0 7", false},
        // A value the card's file does not offer as a setting.
        {"VORN", "VA-EDFA17", 56, "1 15", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.model + " opcode " + std::to_string(c.opcode) +
                     " \"" + c.text + "\"");
        boardsim::Board b = boardWith(c.type, c.model);
        boardsim::Module& m = b.slots[kSlot];
        const std::string before = m.values[c.opcode];
        EXPECT_EQ(boardsim::applySetting(m, c.opcode, c.text), c.taken);
        if (!c.taken) {
            EXPECT_EQ(m.values[c.opcode], before);
        }
        if (c.held) {
            EXPECT_EQ(m.values[c.opcode].substr(0, m.values[c.opcode].find(' ')), c.held);
        }
    }
}

// The module finds each settable row of every card file under the opcode
// that the line-card daemon writes for it.
TEST(ModuleSettings, EverySettableRowIsTheDaemonsOpcode) {
    for (uint32_t bit : {SYSTEM_COMPAT_MORVESSA, SYSTEM_COMPAT_VORN, SYSTEM_COMPAT_ONDESSA}) {
        for (int i = 0; i < chassis_name_file_type_table_num(); ++i) {
            const char* name = chassis_get_name_per_entry(i, bit);
            const char* file = name ? chassis_map_name_to_file(name, bit) : nullptr;
            if (!file) continue;
            static AttrCli rows[kMaxAttrs];
            helpOffset = 0;
            const std::string path = std::string(ZELV_SOURCE_DIR) + "/sim/def/" + file;
            const int n = loadCliDefByParts(path.c_str(), rows, DEF_MODE_SLOT, nullptr);
            for (int r = 0; r < n; ++r) {
                if (!rows[r].set) continue;
                const ParseIntfEntry* e = findParseIntf(rows[r].baseLabel);
                ASSERT_NE(e, nullptr) << file << " " << rows[r].baseLabel;
                EXPECT_EQ(boardsim::settingOpcode(rows[r].baseLabel), int(e->opcode))
                    << file << " " << rows[r].baseLabel;
            }
        }
    }
}

TEST(ModuleSettings, LinkedRangeFollowsTheLinkedSetting) {
    boardsim::Board b = boardWith("Morvessa", "MA-EDFA17");
    boardsim::Module& m = b.slots[kSlot];
    EXPECT_FALSE(boardsim::applySetting(m, 56, "1 12"));
    ASSERT_TRUE(boardsim::applySetting(m, 50, "1 0"));
    EXPECT_TRUE(boardsim::applySetting(m, 56, "1 12"));
    EXPECT_FALSE(boardsim::applySetting(m, 56, "1 20"));
    EXPECT_EQ(m.values[56], "12");
}

// The answer at the datagram peer: ACK for a value taken, a NAK that says
// it was refused for one refused, a plain NAK for what is no setting.
TEST(ModuleSettings, RefusalIsANakThatSaysSo) {
    boardsim::Board b = boardWith("Ondessa", "OA-EDFA17");
    struct Case {
        uint16_t opcode;
        const char* text;
        uint16_t command;
        size_t payload;
    };
    const Case cases[] = {
        {50, "1 0", kMsgCmdAck, 0},
        {50, "1 7", kMsgCmdNak, 1},
        {9, "1 30", kMsgCmdNak, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        _MsgBuf rq{};
        const std::string t = c.text;
        const size_t n = msgComposeFrame(rq, MsgAddress::make(kSlot, kSlot, kMsgChanEndpoint, 0), 1,
                                         kMsgTypeCommand, c.opcode, kMsgCmdSet,
                                         reinterpret_cast<const uint8_t*>(t.c_str()), t.size() + 1);
        const boardsim::Answer a =
            boardsim::answerFrame(b, kSlot, rq.bytes(), n, boardsim::Form::Peer);
        ASSERT_TRUE(a.send);
        _MsgBuf f{};
        std::memcpy(f.bytes(), a.bytes.data(), std::min(a.bytes.size(), kMsgFrameMax));
        EXPECT_EQ(f.command(), c.command);
        ASSERT_EQ(f.payloadLength(), c.payload);
        if (c.payload) {
            EXPECT_EQ(f.payload[0], kMsgNakRefused);
        }
    }
}

}  // namespace
