// The board's pin table: its digital lines in the order gpioInit sets them up: direction
// and start level. Inputs carry level 0xFF, which changes nothing.
// Low-active lines report their condition with a level of 0.
#pragma once

namespace pinctl {

struct BoardPin {
    int pin;  // pin code
    const char* direction;
    int level;
};

// clang-format off
inline constexpr BoardPin kBoardPins[] = {
    // Module presence of slots 1-6, 9 and 10 (0x1007, 0x1006), low-active.
    {0x1000, "in", 0xFF}, {0x1001, "in", 0xFF}, {0x1002, "in", 0xFF}, {0x1003, "in", 0xFF},
    {0x1004, "in", 0xFF}, {0x1005, "in", 0xFF}, {0x1006, "in", 0xFF}, {0x1007, "in", 0xFF},
    // Module presence of slots 8 and 7, low-active.
    {0x1010, "in", 0xFF}, {0x1011, "in", 0xFF},
    // Alert line (low-active) and chassis alarm line.
    {0x1016, "in", 0xFF}, {0x1017, "in", 0xFF},
    // Power supply A and B present (low-active), A and B good (1 = good).
    {0x1012, "in", 0xFF}, {0x1013, "in", 0xFF}, {0x1014, "in", 0xFF}, {0x1015, "in", 0xFF},
    // System LED, two colour lines.
    {0x1105, "out", 1}, {0x1106, "out", 1},
    // Display shift-register clock and data.
    {228, "out", 1}, {229, "out", 1},
    // Display present, low-active.
    {0x1116, "in", 0xFF},
    // Display latch enable, then the display controller's control lines.
    {234, "out", 1}, {233, "out", 1}, {232, "out", 1}, {235, "out", 1},
    // Display power (1 = on).
    {0x1113, "out", 0},
    // Factory mode strap (low-active), board hardware version bits 0-2.
    {0x1107, "in", 0xFF}, {0x1110, "in", 0xFF}, {0x1111, "in", 0xFF}, {0x1112, "in", 0xFF},
    // Reset line of the module micro-controllers.
    {0x1117, "out", 0},
    // The five front-panel buttons, 0 while pressed.
    {0x1100, "in", 0xFF}, {0x1101, "in", 0xFF}, {0x1102, "in", 0xFF}, {0x1103, "in", 0xFF},
    {0x1104, "in", 0xFF},
    // SFP 0 and 1 alarm (1 = alarm); two lines with no reader.
    {230, "in", 0xFF}, {231, "in", 0xFF}, {204, "in", 0xFF}, {205, "in", 0xFF},
};
// clang-format on

}  // namespace pinctl
