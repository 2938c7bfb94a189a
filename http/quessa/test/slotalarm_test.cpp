// Slot alarm masks from the alarm values of a card.
#include "pagetest.h"
#include "pagewriters.h"

namespace {

using pagetest::row;

// The isAlarm flag makes a row count for the mask, not the word "Alarm" in its label.
AttrCli alarmRow(const char* label, int32_t code, int32_t numIndex = 1) {
    AttrCli a = row(label, code, numIndex);
    a.isAlarm = 1;
    return a;
}

class SlotAlarms : public ::testing::Test {
   protected:
    // Card type 1 stands for a known card in each slot, so a test changes the type only where it
    // wants another outcome. The clock is installed before values are cached, since their stamps
    // come from it.
    void SetUp() override {
        plat::FakeClock::install(1000000);
        max_num_slots = 4;
        system_compat = SYSTEM_COMPAT_MORVESSA;
        std::memset(tables, 0, sizeof tables);
        arrAttrCli = tables;
        std::memset(&http_sysinfo, 0, sizeof http_sysinfo);
        for (int s = 1; s <= 4; s++) setBe32(http_sysinfo.slot[s - 1].cardType, 1);
        for (auto& m : masks) m = 0;
        slotAlarmState = masks;
        seg = pagetest::privateSegment(4);
        if (!seg) GTEST_SKIP() << "no IPC namespace";
    }
    void TearDown() override {
        // The pointer leads into this fixture, so it is cleared before the fixture and its masks
        // are destroyed.
        slotAlarmState = nullptr;
        pagetest::dropSegment(seg);
        plat::FakeClock::uninstall();
    }
    // Slot 2 with the two alarm rows holding these values.
    int32_t mask(const char* first, const char* second) {
        // Slot 2 is index 1. The table is rebuilt on each call because an evaluation of an empty
        // or unknown card clears it. The third row holds "Major" without the alarm flag: if it
        // counted, two "Normal" values would give 2 instead of 0.
        tables[1] = AttrCliTable{};
        tables[1].attr[0] = alarmRow("LaserTempAlarm", 220, 2);
        tables[1].attr[1] = alarmRow("ModuleTempAlarm", 221);
        tables[1].attr[2] = row("ModuleTemp", 222);  // not an alarm row
        tables[1].count = 3;
        pagetest::cacheValue(seg, tables[1].attr[0], 2, first);
        pagetest::cacheValue(seg, tables[1].attr[1], 2, second);
        pagetest::cacheValue(seg, tables[1].attr[2], 2, "Major");
        return http_evalSlotAlarm(&http_sysinfo, 2);
    }
    AttrCliTable tables[4];
    std::atomic<int32_t> masks[4];
    BoardInfo* seg = nullptr;
};

TEST_F(SlotAlarms, MaskIsTheUnionOfTheAlarmWordsOfTheAlarmRows) {
    // Minor is 1 and Major is 2, joined over the channels and rows: "Normal Minor" with "Major"
    // gives 1 | 2 = 3.
    EXPECT_EQ(mask("Normal Minor", "Major"), 3);
    // One word adds one level, so "MajorMinor" is 2 and not 3. In the next case lower-case "minor"
    // adds nothing to "MAJOR", although "MINOR" further down counts as 1.
    EXPECT_EQ(mask("MajorMinor", "Normal"), 2);
    EXPECT_EQ(mask("MAJOR", "minor"), 2);
    EXPECT_EQ(mask("MinorLo Normal", "Normal"), 1);
    EXPECT_EQ(mask("MINOR", "Normal"), 1);
    EXPECT_EQ(mask("Normal Normal", "Normal"), 0);
    // A stale value still counts: it is what the cache holds.
    mask("Normal", "Normal");
    pagetest::cacheValue(seg, tables[1].attr[1], 2, "MajorHiHi");
    plat::FakeClock::advanceMs(120 * 1000);
    EXPECT_EQ(http_evalSlotAlarm(&http_sysinfo, 2), 2);
    // A hidden alarm row does not count.
    tables[1].attr[1].hidden = 1;
    // Row 1 still holds "MajorHiHi", so the drop from 2 to 0 comes from the hidden flag alone.
    EXPECT_EQ(http_evalSlotAlarm(&http_sysinfo, 2), 0);
}

TEST_F(SlotAlarms, EmptyUnknownAndUndefinedCardsHaveNoMask) {
    mask("Major", "Major");
    setBe32(http_sysinfo.slot[1].cardType, 255);
    EXPECT_EQ(http_evalSlotAlarm(&http_sysinfo, 2), -1);
    // The evaluation also empties the slot's table, which is why mask() has to fill it again
    // before type 254 is tried.
    EXPECT_EQ(tables[1].count, 0);
    mask("Major", "Major");
    setBe32(http_sysinfo.slot[1].cardType, 254);
    EXPECT_EQ(http_evalSlotAlarm(&http_sysinfo, 2), -1);
    EXPECT_EQ(tables[1].count, 0);
    // A card with a definition file but no alarm rows: 0; without one: -1.
    setBe32(http_sysinfo.slot[1].cardType, 1);
    // The table is still empty from the step above, so only the card type separates this 0 from
    // the -1 for type 100.
    EXPECT_EQ(http_evalSlotAlarm(&http_sysinfo, 2), 0);
    setBe32(http_sysinfo.slot[1].cardType, 100);
    EXPECT_EQ(http_evalSlotAlarm(&http_sysinfo, 2), -1);
    EXPECT_EQ(http_evalSlotAlarm(nullptr, 2), -1);
    EXPECT_EQ(http_evalSlotAlarm(&http_sysinfo, 5), -1);
    EXPECT_EQ(http_scanAttrAlarms(nullptr, 3, 2, 2), -1);
}

TEST_F(SlotAlarms, TheStoredMaskIsReadForSlotsInRange) {
    // Index 2 belongs to slot 3. The mask is returned as stored, without an evaluation: no alarm
    // rows or values were set up in this test.
    masks[2] = 3;
    EXPECT_EQ(http_isSlotAlarm(&http_sysinfo, 3), 3);
    EXPECT_EQ(http_isSlotAlarm(&http_sysinfo, 0), -1);
    EXPECT_EQ(http_isSlotAlarm(&http_sysinfo, 5), -1);
    EXPECT_EQ(http_isSlotAlarm(nullptr, 3), -1);
    // Without the shared masks even a slot in range gives -1, which keeps "not known" apart from 0
    // for no alarm.
    slotAlarmState = nullptr;
    EXPECT_EQ(http_isSlotAlarm(&http_sysinfo, 3), -1);
}

}  // namespace
