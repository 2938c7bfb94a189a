// http-solo: the web server of the single-unit chassis, one slot and no
// slot, hub or card value cache pages.
#pragma once

#include <cstddef>
#include <string>

#include "chassis.h"

namespace solo {

inline constexpr const char* kProgram = "http-solo";
inline constexpr const char* kDefaultDef = "/bin/Zelv/def/ZelVanta.xml";

// Stand-ins for the slot, hub and cache operations of the multi-slot
// chassis, with their arguments; none writes anything.
int http_genSlotPage(SysInfo* info, int slot, UserEntry* user);
int http_genSlotiFramePage(SysInfo* info, int slot, UserEntry* user);
int http_genVORNiFramePage(SysInfo* info, int hub, UserEntry* user);
int http_genVORNSlotiFramePage(int slot, int hub, int hubSlot, UserEntry* user);
int32_t http_isSlotAlarm(const SysInfo* info, int slot);
int get_shm_value(const AttrCli* row, int slot, char* buf, size_t size);
int http_vorn_init();

// Every command, system or slot, through the common table; slot 0 or 1.
void routeCommand(const CommandPost& c, AttrCliTable* table, UserEntry* user, std::string* reply);

// The single-unit chassis: bit 1, one slot, the system pages only.
HttpChassis chassis();

// Start-up up to the registration: the definition file, the system
// database, the chassis record and the user the server runs as. 0 when
// the server can go on, else the exit status (with its message written).
int startup(int argc, char** argv, UserEntry* user);

}  // namespace solo
