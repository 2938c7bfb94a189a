// A complete EEPROM image of a simulated unit.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// The canonical name of a system type ("SOLO", "Morvessa", "Ondessa",
// "VORN"; compared ignoring case), or "" when the name is none of them.
std::string systemTypeName(const std::string& name);

// Fills 8192 bytes: the identity area left zero, the system database with
// every field valid for the system type (network defaults, host name,
// vendor, contact, location, system and chassis type, empty slots, the
// three fixed user rows). Communities are left empty: they are the
// operator's to set.
void buildEepromImage(const std::string& systemType, uint8_t* image);

}  // namespace sim
