// The alarm group table on the card codes of the card model table: which
// group a mask bit reads for a card on a chassis line, how many channels it
// compares and which value it reports.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lc.h"
#include "msg/alarmstate.h"
#include "msg/commxml.h"

namespace {

struct Served {
    uint32_t opcode;
    int channels;
    int valueOpcode;
    bool operator==(const Served&) const = default;
};

std::vector<Served> served(uint16_t bit, uint32_t type, int chassisBit) {
    std::vector<Served> out;
    for (size_t i = 0; i < kAlarmGroupCount; i++) {
        const AlarmGroup& g = kAlarmGroups[i];
        if (g.bit == bit && alarmGroupServes(g, type, chassisBit))
            out.push_back({g.opcode, alarmGroupChannels(g, chassisBit), g.valueOpcode});
    }
    return out;
}

struct GroupCase {
    uint16_t bit;
    uint32_t type;
    int chassisBit;
    std::vector<Served> want;
};

void PrintTo(const Served& s, std::ostream* os) {
    *os << "{" << s.opcode << ", " << s.channels << ", " << s.valueOpcode << "}";
}

TEST(AlarmGroups, BitCardTypeAndChassisGiveOpcodeChannelsAndValue) {
    const GroupCase cases[] = {
        {0x0001, 3, 8, {{20, 4, 2}}},
        {0x0002, 6, 8, {{42, 4, 11}}},   // OA-EDFA20
        {0x0002, 9, 2, {{42, 1, 11}}},   // MA-PRE
        {0x0002, 19, 8, {{42, 1, 11}}},  // listed, though a hub proxy
        {0x0002, 2, 2, {{21, 4, 11}}},   // MT-1550, a transmitter
        {0x0004, 20, 8, {{51, 2, 34}}},  // OT-1550, RF input
        {0x0004, 21, 4, {{22, 4, 12}}},
        {0x0080, 24, 4, {{27, 2, 18}}},
        {0x0040, 5, 2, {{26, 1, 17}}},
        {0x0040, 1, 8, {{26, 1, 17}}},
        {0x0040, 1, 2, {{26, 2, 17}}},
        {0x0040, 257, 8, {{26, 1, 17}}},  // OT-1310H
        {0x0040, 280, 4, {{26, 2, 17}}},  // VA-EDFA17D
        {0x0040, 3, 8, {{26, 2, 17}}},
        {0x0008, 24, 4, {{23, 3, 13}}},
        {0x0010, 24, 4, {{24, 3, 14}}},
        {0x0020, 3, 8, {{25, 1, 9}}},
        {0x0400, 24, 4, {{31, 1, -1}}},
        {0x0800, 24, 4, {{35, 1, 15}}},
        {0x0400, 9, 8, {{36, 4, -1}}},
        {0x0200, 13, 8, {{45, 1, -1}}},  // OS-OSW
        {0x0200, 20, 4, {{45, 1, -1}}},  // VS-OSW
        {0x0200, 18, 2, {{48, 1, -1}}},
        {0x0400, 14, 8, {{35, 1, 15}}},  // the gain receiver model
        {0x0400, 14, 2, {}},             // the same code on Morvessa is another model
        {0x0800, 3, 8, {}},
        {0x0100, 6, 8, {}},
        {0x1000, 6, 8, {}},
    };
    for (const GroupCase& c : cases) {
        EXPECT_EQ(served(c.bit, c.type, c.chassisBit), c.want)
            << "bit " << c.bit << " type " << c.type << " chassis " << c.chassisBit;
    }
    EXPECT_STREQ(chassis_map_type_to_name(14, 8), kGainReceiverModel);
    EXPECT_NE(std::strstr(chassis_map_type_to_name(13, 8), "OSW"), nullptr);
    EXPECT_NE(std::strstr(chassis_map_type_to_name(20, 4), "OSW"), nullptr);
    EXPECT_EQ(chassis_map_type_to_name(20, 8)[1], 'T');
}

TEST(AlarmGroups, StateWordsAndTheChangeRule) {
    EXPECT_EQ(alarmStateLevel("Normal"), 0);
    EXPECT_EQ(alarmStateLevel("MajorLoLo"), ALARM_LEVEL_LOLO);
    EXPECT_EQ(alarmStateLevel("MinorLo"), ALARM_LEVEL_LO);
    EXPECT_EQ(alarmStateLevel("MinorHi"), ALARM_LEVEL_HI);
    EXPECT_EQ(alarmStateLevel("MajorHiHi"), ALARM_LEVEL_HIHI);
    EXPECT_EQ(alarmStateLevel("Major"), ALARM_LEVEL_MJ);
    EXPECT_EQ(alarmStateLevel("Minor"), ALARM_LEVEL_MN);
    EXPECT_EQ(alarmStateLevel("minor"), 0);  // case counts
    EXPECT_EQ(alarmChangeKind("Normal", "MinorHi"), NOTIFY_START);
    EXPECT_EQ(alarmChangeKind("MinorHi", "MajorHiHi"), NOTIFY_CHANGE);
    EXPECT_EQ(alarmChangeKind("MajorHiHi", "Normal"), NOTIFY_CLEAR);
    EXPECT_EQ(alarmChangeKind("Normal", "NA"), NOTIFY_NONE);
    EXPECT_EQ(alarmChangeKind("MinorHi", "MinorHi"), NOTIFY_NONE);
    EXPECT_EQ(alarmChangeKind(nullptr, "MinorHi"), NOTIFY_NONE);
}

// The polling stores a group's state in the entry that a read of the
// group's alarm opcode answers from.
TEST(AlarmGroups, EachStateLandsWhereItsOpcodeIsRead) {
    for (size_t i = 0; i < kAlarmGroupCount; i++) {
        const AlarmGroup& g = kAlarmGroups[i];
        for (uint32_t type : {1u, 5u, 9u, 20u, 22u}) {
            const long at = boardCacheOffset(g.opcode, type);
            if (at < 0) continue;  // SfpAlarm: kept by the polling only
            EXPECT_EQ(at, long(offsetof(BoardInfo, pair) + size_t(g.pair) * sizeof(AttrCachePair)))
                << "opcode " << g.opcode << " card type " << type;
        }
    }
}

}  // namespace
