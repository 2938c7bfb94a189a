// Slot table getters of the system database.
#include <cstdlib>
#include <cstring>

#include "device/eeprom.h"
#include "device/sysdb.h"
#include "sysdb_mirror.h"

namespace {

// This bit is masked off before the range check, so 0x12E (0x100 + 46) passes just as 46 does.
constexpr uint32_t kCardVariantBit = 0x100;
constexpr uint32_t kCardLastBase = 46;
constexpr uint32_t kCardUnknown = 254;
constexpr uint32_t kCardEmpty = 255;

// Reads the slot's entry; false for a slot outside 1..max_num_slots.
bool readSlot(int handle, int slot, SysSlotEntry* e) {
    if (max_num_slots == 0) std::abort();  // the program never set its slot count
    // The second bound keeps the offset inside the ten stored entries even when max_num_slots is
    // larger.
    if (slot < 1 || slot > max_num_slots || slot > kSysSlots) return false;
    EepromReq r{};
    // Slot 3 reads 28 bytes at 444 + 2 * 28 = 500.
    r.offset = uint32_t(offsetof(SysInfo, slot) + (slot - 1) * sizeof(SysSlotEntry));
    r.length = sizeof(SysSlotEntry);
    if (dsGetEeprom(handle, &r) != 0) return false;
    std::memcpy(e, r.data, sizeof *e);
    return true;
}

}  // namespace

int db_GetCardTypeBySlot(int handle, uint32_t* out, int slot) {
    if (handle == -1) return -1;
    SysSlotEntry e;
    if (!readSlot(handle, slot, &e)) return -1;
    // A null out only tests that the entry can be read; the code is not checked.
    if (!out) return 0;
    uint32_t code = be32(e.cardType);
    // The two special codes must match exactly: 47 and 0x1FE are refused, and the caller gets the
    // empty code together with -1.
    if ((code & ~kCardVariantBit) > kCardLastBase && code != kCardUnknown && code != kCardEmpty) {
        *out = kCardEmpty;
        return -1;
    }
    *out = code;
    return 0;
}

int db_GetCardInfoBySlot(int handle, uint8_t* out, int slot) {
    if (handle == -1) return -1;
    SysSlotEntry e;
    if (!readSlot(handle, slot, &e)) return -1;
    if (out) *out = e.info;
    return 0;
}

// out takes 20 bytes, without a terminating zero when the name fills them. An invalid or blank
// entry still returns 0, with the empty-slot name.
int db_GetCardDisplayNameBySlot(int handle, char* out, int slot) {
    if (handle == -1) return -1;
    SysSlotEntry e;
    if (!readSlot(handle, slot, &e)) return -1;
    char name[sizeof e.name] = {};
    size_t len = strnlen(e.name, sizeof e.name);
    if (len > 0 && isStringValid(e.name, int(len)))
        std::memcpy(name, e.name, len);
    else
        std::memcpy(name, kEmptySlotName, std::strlen(kEmptySlotName));
    sysdbPublish(_sysinfo.slot[slot - 1].name, name, sizeof name);
    if (out) std::memcpy(out, name, sizeof name);
    return 0;
}
