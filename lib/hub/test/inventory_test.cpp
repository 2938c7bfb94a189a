// The inventory layout as its readers and writer must find it.
#include "hub/inventory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Pins the inventory file's path, field texts, mode and byte offsets to literal values, so a
// changed constant fails here before readers and writers disagree on the layout.
TEST(HubInventoryTest, PathAndFieldTexts) {
    EXPECT_EQ(std::string(kHubInventoryPath), "/tmp/_vorn_inventory");
    EXPECT_EQ(std::string(kHubNameEmpty), "Empty");
    EXPECT_EQ(std::string(kHubSlotEmpty), "255");
    EXPECT_EQ(std::string(kHubSlotCovered), "--");
    EXPECT_EQ(kHubInventoryMode, 0664u);
}

// The offsets agree with a line written the way the daemon writes it.
TEST(HubInventoryTest, OffsetsMatchAPrintedLine) {
    char line[64];
    int n = std::snprintf(line, sizeof line, "%16s%4s%4s%4s%4s%4s%4s%4s%4s%4s%4s\n", "OR-HUB", "1",
                          "--", "3", "4", "5", "6", "7", "8", "9", "10");
    ASSERT_EQ(n, kHubInventoryLineSize);
    EXPECT_EQ(hubInventoryOffset(1, 0), 0);
    EXPECT_EQ(hubInventoryOffset(3, 0), 2 * 57);
    // A line is 16 + 10 * 4 + 1 = 57 bytes. Hub 8 starts at 7 * 57 = 399, and its slot 10 lies 16
    // + 9 * 4 = 52 bytes further on.
    EXPECT_EQ(hubInventoryOffset(8, 10), 7 * 57 + 52);
    for (int k = 1; k <= kHubSlots; k++) {
        std::string field(line + hubInventoryOffset(1, k), size_t(hubInventoryFieldWidth(k)));
        std::string want = k == 2 ? "--" : std::to_string(k);
        EXPECT_EQ(field, std::string(size_t(4) - want.size(), ' ') + want) << "hub slot " << k;
    }
    EXPECT_EQ(std::string(line, size_t(hubInventoryFieldWidth(0))), "          OR-HUB");
}

TEST(HubInventoryTest, OutOfRange) {
    // Each pair steps just outside one limit: hubs run from 1 to 8, fields from 0 to 10.
    const int bad[][2] = {{0, 0}, {9, 0}, {1, -1}, {1, 11}, {-1, 3}};
    for (const auto& b : bad) EXPECT_EQ(hubInventoryOffset(b[0], b[1]), -1) << b[0] << "," << b[1];
}

}  // namespace
