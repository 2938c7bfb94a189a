// Look-ups in the card model table: linear scans in table order, the first
// row that fits the mask and matches wins.
#include "device/chassis.h"

#include <strings.h>

#include <cstring>

#include "device/sysdb.h"
#include "msg/systype.h"

namespace {

// Translates between card names, type codes and description files by scanning one constant table.
// Each look-up takes a mask of system bits, because codes repeat between systems: code 1 is
// ST-1310, MT-1310 or OT-1310 depending on the mask. Scans by name stop at the closing row, scans
// by code and index run over this row count, which must follow the table's size.
constexpr int kRows = 62;

// One common bit is enough, so a row may serve several systems. The closing row has mask 0 and
// fits none.
bool fits(const CardModelEntry& e, uint32_t mask) {
    return (e.mask & mask) != 0;
}
bool isEmptyCode(uint32_t code) {
    return code == kCardTypeEnd || code == kCardTypeEmpty;
}

// The first fitting row with this code, or null.
const CardModelEntry* byCode(uint32_t code, uint32_t mask) {
    // The count takes in the closing row, whose zero mask rules it out.
    for (int i = 0; i < kRows; i++) {
        const CardModelEntry& e = chassis_name_file_type_table[i];
        if (e.mask && fits(e, mask) && e.type == code) return &e;
    }
    return nullptr;
}

}  // namespace

// Compares case exactly, unlike the name look-ups below: "mt-1310" is refused here but still finds
// its file.
int chassis_parse_name(const char* name, uint32_t mask) {
    if (!name) return -1;
    for (const CardModelEntry* e = chassis_name_file_type_table; e->name; e++)
        if (fits(*e, mask) && std::strcmp(e->name, name) == 0) return 0;
    return -1;
}

const char* chassis_map_name_to_file(const char* name, uint32_t mask) {
    if (!name) return nullptr;
    // Rows without a file are passed over, so the "Unknown" card gives null.
    for (const CardModelEntry* e = chassis_name_file_type_table; e->name; e++)
        if (fits(*e, mask) && e->defFile && strcasecmp(e->name, name) == 0) return e->defFile;
    return nullptr;
}

// An empty slot and a code that no fitting row has get different names, so a page can tell them
// apart.
const char* chassis_map_type_to_name(uint32_t code, uint32_t mask) {
    if (isEmptyCode(code)) return kEmptySlotName;
    const CardModelEntry* e = byCode(code, mask);
    return e ? e->name : "Unknown";
}

uint32_t chassis_map_name_to_type(const char* name, uint32_t mask) {
    if (!name) return kCardTypeEmpty;
    // Stops on the end code, before the closing row's null name could reach the comparison.
    for (const CardModelEntry* e = chassis_name_file_type_table; e->type != kCardTypeEnd; e++)
        if (fits(*e, mask) && strcasecmp(e->name, name) == 0) return e->type;
    return kCardTypeEmpty;
}

const char* chassis_map_type_to_file(uint32_t code, uint32_t mask) {
    if (isEmptyCode(code)) return nullptr;
    const CardModelEntry* e = byCode(code, mask);
    return e ? e->defFile : nullptr;
}

// The index counts all rows, fitting or not, so a caller must go on after a null: with mask 2,
// index 0 gives null and index 11 gives MT-1310.
const char* chassis_get_name_per_entry(int index, uint32_t mask) {
    if (index < 0 || index >= kRows) return nullptr;
    const CardModelEntry& e = chassis_name_file_type_table[index];
    return fits(e, mask) ? e.name : nullptr;
}

uint32_t chassis_get_type_per_entry(int index, uint32_t mask) {
    if (index < 0 || index >= kRows) return 0;
    const CardModelEntry& e = chassis_name_file_type_table[index];
    return fits(e, mask) ? e.type : 0;
}

const char* chassis_get_card_display_name(int slot, uint32_t code, const SysInfo* info,
                                          uint32_t mask) {
    // Slots count from 1 here. Both limits matter: the configured number of slots and the size of
    // the stored array.
    if (!info || slot <= 0 || slot > max_num_slots || slot > kSysSlots) return nullptr;
    if (isEmptyCode(code)) return kEmptySlotName;
    // The vendor text may fill its field: search a terminated copy.
    char vendor[sizeof info->oemVendor + 1] = {};
    std::memcpy(vendor, info->oemVendor, sizeof info->oemVendor);
    if (!std::strstr(vendor, "ZelVanta")) {
        // A stored name may fill its 20 bytes: hand out a terminated copy.
        thread_local char name[sizeof info->slot[0].name + 1];
        // The copy belongs to the thread and is overwritten by its next call, so a caller that
        // needs two names must copy the first.
        std::memcpy(name, info->slot[slot - 1].name, sizeof info->slot[0].name);
        name[sizeof name - 1] = '\0';
        return name;
    }
    return chassis_map_type_to_name(code, mask);
}

// Compares the low eight bits of the row's code with base, so base must be a plain code below 256.
// The full code of the named row is returned, including any bits above those eight.
int is_chassis_type_extension(uint32_t base, const char* name, uint32_t mask) {
    if (isEmptyCode(base) || !name) return -1;
    for (const CardModelEntry* e = chassis_name_file_type_table; e->name; e++)
        if (fits(*e, mask) && (e->type & 0xFF) == base && std::strcmp(e->name, name) == 0)
            return int(e->type);
    return -1;
}

// The single unit has no row named after its system type, so it gets a fixed code. The others are
// found by name under their own bit: "Morvessa" gives 7. A type that cannot be resolved gives 0.
uint32_t chassis_system_type_code(const char* systemType) {
    const char* name = sysTypeName(systemType);
    SysTypeConf conf{};
    if (!name || sysTypeShape(name, &conf) != 0) return 0;
    const uint32_t bit = uint32_t(conf.systemCompat);
    if (bit == SYSTEM_COMPAT_SOLO) return kSingleUnitCode;
    const uint32_t code = chassis_map_name_to_type(name, bit);
    return code == kCardTypeEmpty ? 0 : code;
}
