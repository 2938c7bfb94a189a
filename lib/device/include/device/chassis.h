// The card model table: every card model of the chassis lines, its
// definition file under /bin/Zelv/def/, its CardType code and the chassis
// lines (SystemCompat bits) it is fitted in.
#pragma once

#include <cstdint>

struct SysInfo;

struct CardModelEntry {
    const char* name;     // null in the terminator
    const char* defFile;  // null in the "Unknown" row and the terminator
    uint32_t type;        // 0..45, plus 0x100 for a variant of a base model
    uint32_t mask;        // SystemCompat bits
};

constexpr uint32_t kCardTypeUnknown = 254;
constexpr uint32_t kCardTypeEmpty = 255;
constexpr uint32_t kCardTypeEnd = 0xFFFFFFFFu;  // -1
constexpr uint32_t kCardVariant = 0x100;
// Hub proxy cards of the multi-slot lines: up to eight hubs, and one hub.
constexpr uint32_t kCardTypeHubProxy8 = 18;
constexpr uint32_t kCardTypeHubProxy = 19;
// The identity area's system type code of a single unit, and the code of
// the single-unit model whose name a single unit carries by default.
constexpr uint32_t kSingleUnitCode = 21;
// The receiver model whose gain alarm rides on the 0x0400 alarm bit.
inline constexpr const char* kGainReceiverModel = "OR-RF1G";

extern const CardModelEntry chassis_name_file_type_table[];

int chassis_name_file_type_table_num();
int chassis_parse_name(const char* name, uint32_t mask);
const char* chassis_map_name_to_file(const char* name, uint32_t mask);
const char* chassis_map_type_to_name(uint32_t code, uint32_t mask);
uint32_t chassis_map_name_to_type(const char* name, uint32_t mask);
const char* chassis_map_type_to_file(uint32_t code, uint32_t mask);
const char* chassis_get_name_per_entry(int index, uint32_t mask);
uint32_t chassis_get_type_per_entry(int index, uint32_t mask);
// The name to show for a slot: "Empty", the stored slot name on a unit sold
// under another vendor's name, else the table's name or "Unknown".
const char* chassis_get_card_display_name(int slot, uint32_t code, const SysInfo* info,
                                          uint32_t mask);
// The full code (variant bit included) of the row with this name whose code
// has the given low 8 bits; -1 when none.
int is_chassis_type_extension(uint32_t base, const char* name, uint32_t mask);
// The identity area's system type code of a system type name: the
// controller's card code in the card model table for a multi-slot line,
// kSingleUnitCode for the single unit; 0 for a name that is no system type.
uint32_t chassis_system_type_code(const char* systemType);
