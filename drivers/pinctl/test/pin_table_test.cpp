// The pin codes: how a code decodes to an expander line, and the pin table
// holding every line once.
#include "pinctl/pin_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

namespace pin = pinctl::pin;

TEST(PinCodes, ExpanderLinesOfNamedPins) {
    const struct {
        int code;
        int chip, port, bit;
        uint8_t mask;
    } cases[] = {
        {pin::kPresence[0], 0, 0, 0, 0x01},  {pin::kPresence[6], 0, 1, 1, 0x02},
        {pin::kChassisAlarm, 0, 1, 7, 0x80}, {pin::kLedA, 1, 0, 5, 0x20},
        {pin::kLedB, 1, 0, 6, 0x40},         {pin::kDisplayPower, 1, 1, 3, 0x08},
        {pin::kModuleReset, 1, 1, 7, 0x80},  {pin::kButtons[4], 1, 0, 4, 0x10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        const pinctl::ExpanderLine l = pinctl::expanderLine(c.code);
        EXPECT_EQ(l.chip, c.chip);
        EXPECT_EQ(l.port, c.port);
        EXPECT_EQ(l.bit, c.bit);
        EXPECT_EQ(pinctl::expanderMask(c.code), c.mask);
    }
}

TEST(PinTable, EveryLineOnceWithItsDirection) {
    std::set<int> codes;
    int outputs = 0;
    for (const pinctl::BoardPin& p : pinctl::kBoardPins) {
        SCOPED_TRACE(testing::Message() << std::hex << p.pin);
        EXPECT_TRUE(codes.insert(p.pin).second) << "listed twice";
        const bool out = std::string(p.direction) == "out";
        EXPECT_TRUE(out || std::string(p.direction) == "in");
        if (!out) {
            EXPECT_EQ(p.level, 0xFF);
        }
        outputs += out;
    }
    EXPECT_EQ(codes.size(), 40u);
    // The LED lines, the display's six lines and power, the module reset.
    EXPECT_EQ(outputs, 10);
    for (int code : pin::kPresence) EXPECT_TRUE(codes.count(code)) << code;
    for (int code : pin::kButtons) EXPECT_TRUE(codes.count(code)) << code;
    // The SFP cages' presence lines are read, never set up.
    for (int code : pin::kSfpPresent) EXPECT_FALSE(codes.count(code)) << code;
}

}  // namespace
