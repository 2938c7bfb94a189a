// Facts of the gateway's own unit that the module database and the opcode
// table read, owned by the parts that set them at start-up.
#pragma once

#include <atomic>
#include <cstdint>

// System type of the unit (16 = the hub unit); 16 until start-up has read
// the identity EEPROM.
inline constexpr uint16_t kSystemTypeHub = 16;
extern std::atomic<uint16_t> system_type;
extern std::atomic<uint8_t> chassis_type;

// Product name of the unit, the second row of the greeting menu.
inline constexpr const char* kProductName = "VORN";
