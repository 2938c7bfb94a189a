// The board's pin codes: how a code names a line, the code of every line
// the programs and the simulated board use, and the pin table, the lines in
// the order gpioInit sets them up: direction and start level. Inputs carry
// level 0xFF, which changes nothing. Low-active lines report their
// condition with a level of 0.
#pragma once

#include <cstdint>

namespace pinctl {

// With bit 0x1000 set a code names a pin of one of the two I/O expanders on
// i2c bus 0 (0x100: the expander at 0x21, else 0x20; 0x10: port 1; the low
// bits: the bit), otherwise the SoC GPIO number as sysfs numbers it.
inline constexpr int kExpanderPin = 0x1000;  // the code names an expander pin
inline constexpr int kChip21 = 0x100;        // the expander at 0x21
inline constexpr int kPort1 = 0x10;          // port 1 of the expander

// Chip (0 the expander at 0x20, 1 at 0x21), port and bit of an expander
// pin code.
struct ExpanderLine {
    int chip;
    int port;
    int bit;
};
constexpr ExpanderLine expanderLine(int code) {
    return {(code & kChip21) ? 1 : 0, (code & kPort1) ? 1 : 0, code & 7};
}
// The bit of an expander pin code in its port byte.
constexpr uint8_t expanderMask(int code) {
    return uint8_t(1u << expanderLine(code).bit);
}

// The board's lines by name.
namespace pin {
// Module presence by slot index 0-9, low-active.
inline constexpr int kPresence[10] = {0x1000, 0x1001, 0x1002, 0x1003, 0x1004,
                                      0x1005, 0x1011, 0x1010, 0x1007, 0x1006};
inline constexpr int kAlert = 0x1016;                       // low-active
inline constexpr int kChassisAlarm = 0x1017;                // chassis alarm line
inline constexpr int kSupplyPresent[2] = {0x1012, 0x1013};  // supply A, B; low-active
inline constexpr int kSupplyGood[2] = {0x1014, 0x1015};     // 1 = supply good
inline constexpr int kButtons[5] = {0x1100, 0x1101, 0x1102, 0x1103, 0x1104};  // 0 pressed
inline constexpr int kLedA = 0x1105, kLedB = 0x1106;            // system LED colour lines
inline constexpr int kFactoryStrap = 0x1107;                    // low-active
inline constexpr int kHwVersion[3] = {0x1110, 0x1111, 0x1112};  // board version bits 0-2
inline constexpr int kDisplayPower = 0x1113;                    // 1 = on
inline constexpr int kSfpPresent[2] = {0x1114, 0x1115};         // low-active
inline constexpr int kDisplayPresent = 0x1116;                  // low-active
inline constexpr int kModuleReset = 0x1117;  // reset of the module micro-controllers
// The display: a shift register (clock, data), latched to the controller's
// data bus by the latch enable, and the controller's control lines.
inline constexpr int kDisplayClock = 228, kDisplayData = 229;
inline constexpr int kDisplaySelect = 232, kDisplayReadWrite = 233, kDisplayLatch = 234,
                     kDisplayEnable = 235;
inline constexpr int kSfpAlarm[2] = {230, 231};  // 1 = alarm
inline constexpr int kUnread[2] = {204, 205};    // set up, read by no program
}  // namespace pin

struct BoardPin {
    int pin;  // pin code
    const char* direction;
    int level;
};

inline constexpr BoardPin kBoardPins[] = {
    // Module presence of slots 1-6, 10 and 9, then 8 and 7: in code order.
    {pin::kPresence[0], "in", 0xFF},
    {pin::kPresence[1], "in", 0xFF},
    {pin::kPresence[2], "in", 0xFF},
    {pin::kPresence[3], "in", 0xFF},
    {pin::kPresence[4], "in", 0xFF},
    {pin::kPresence[5], "in", 0xFF},
    {pin::kPresence[9], "in", 0xFF},
    {pin::kPresence[8], "in", 0xFF},
    {pin::kPresence[7], "in", 0xFF},
    {pin::kPresence[6], "in", 0xFF},
    {pin::kAlert, "in", 0xFF},
    {pin::kChassisAlarm, "in", 0xFF},
    {pin::kSupplyPresent[0], "in", 0xFF},
    {pin::kSupplyPresent[1], "in", 0xFF},
    {pin::kSupplyGood[0], "in", 0xFF},
    {pin::kSupplyGood[1], "in", 0xFF},
    {pin::kLedA, "out", 1},
    {pin::kLedB, "out", 1},
    {pin::kDisplayClock, "out", 1},
    {pin::kDisplayData, "out", 1},
    {pin::kDisplayPresent, "in", 0xFF},
    // The latch enable, then the display controller's control lines.
    {pin::kDisplayLatch, "out", 1},
    {pin::kDisplayReadWrite, "out", 1},
    {pin::kDisplaySelect, "out", 1},
    {pin::kDisplayEnable, "out", 1},
    {pin::kDisplayPower, "out", 0},
    {pin::kFactoryStrap, "in", 0xFF},
    {pin::kHwVersion[0], "in", 0xFF},
    {pin::kHwVersion[1], "in", 0xFF},
    {pin::kHwVersion[2], "in", 0xFF},
    {pin::kModuleReset, "out", 0},
    {pin::kButtons[0], "in", 0xFF},
    {pin::kButtons[1], "in", 0xFF},
    {pin::kButtons[2], "in", 0xFF},
    {pin::kButtons[3], "in", 0xFF},
    {pin::kButtons[4], "in", 0xFF},
    {pin::kSfpAlarm[0], "in", 0xFF},
    {pin::kSfpAlarm[1], "in", 0xFF},
    {pin::kUnread[0], "in", 0xFF},
    {pin::kUnread[1], "in", 0xFF},
};

}  // namespace pinctl
