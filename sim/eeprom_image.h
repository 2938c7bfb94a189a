// A complete EEPROM image of a simulated unit.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// The factory identity area at the start of the EEPROM, as the module
// gateway reads it (drivers/IO_module/include/IO_module/identity.h holds
// the gateway's own constants; sim/test/eeprom_image_test.cpp checks that
// the two agree). Texts are ASCII ended by ':'.
namespace identity {
inline constexpr uint32_t kModelName = 10, kModelNameLen = 16;
inline constexpr uint32_t kSerialNumber = 26, kSerialNumberLen = 16;
// Five decimal numbers separated by blanks: MajorLoLo, MinorLo, MinorHi,
// MajorHiHi, guard band.
inline constexpr uint32_t kThresholds = 42, kThresholdsLen = 36;
inline constexpr uint32_t kPsuType = 86;      // power-supply type, one digit
inline constexpr uint32_t kSystemType = 140;  // a number byte, then ':'
inline constexpr uint32_t kRemoteComm = 144;  // 1 one-way, 2 two-way
inline constexpr uint32_t kWindow = 147;      // bytes 0-146
inline constexpr uint32_t kRead = 146;        // bytes the gateway reads at start
inline constexpr uint8_t kTextEnd = ':';
inline constexpr uint8_t kTwoWay = 2;
inline constexpr uint8_t kPsuDigit = '1';
}  // namespace identity

// An EEPROM as it leaves the factory before programming: every byte 0xFF.
void buildBlankImage(uint8_t* image);

// The canonical name of a system type, as conf_SysType's table spells it
// (compared ignoring case), or "" when the name is none of them.
std::string systemTypeName(const std::string& name);

// The identity area's system type code of a system type name, from the
// card model table (chassis_system_type_code), or 0.
uint8_t systemTypeCode(const std::string& systemType);

// Fills 8192 bytes: the factory identity area (model name, serial number,
// temperature thresholds, system type code, two-way remote communication)
// and the system database with every field valid for the system type
// (network defaults, host name, vendor, contact, location, system and
// chassis type, empty slots, the three fixed user rows). Communities are
// left empty: they are the operator's to set.
void buildEepromImage(const std::string& systemType, uint8_t* image);

}  // namespace sim
