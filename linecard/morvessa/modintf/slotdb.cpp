// Slot entries of the system database: the card type, display name and
// info byte of each slot, written as cards are detected. The web server and
// the craft line interface learn from them what is in each slot.
#include <cstring>

#include "device/eeprom.h"
#include "lc.h"
#include "platform/log.h"

namespace {

int dev = -1;

// The entry's bytes in the shared image.
bool imageEntry(int slot, SysSlotEntry& out) {
    EepromReq req{};
    req.offset = uint32_t(offsetof(SysInfo, slot) + sizeof(SysSlotEntry) * size_t(slot - 1));
    req.length = sizeof(SysSlotEntry);
    if (dsGetEeprom(dev, &req) != 0) return false;
    std::memcpy(&out, req.data, sizeof out);
    return true;
}

// Writes one field of the entry unless the image already holds it.
bool writeField(int slot, size_t fieldOffset, const void* bytes, size_t length,
                const SysSlotEntry& image) {
    const auto* held = reinterpret_cast<const uint8_t*>(&image) + fieldOffset;
    if (std::memcmp(held, bytes, length) == 0) return true;
    EepromReq req{};
    req.offset =
        uint32_t(offsetof(SysInfo, slot) + sizeof(SysSlotEntry) * size_t(slot - 1) + fieldOffset);
    req.length = uint32_t(length);
    std::memcpy(req.data, bytes, length);
    return dsSetEeprom(dev, &req) == 0;
}

}  // namespace

void lcSlotDbHandle(int handle) {
    dev = handle;
}

const uint8_t* lcEmptyTopology(int chassisBit, size_t* length) {
    static const uint8_t kMorvessa[] = {'E', 'm', 'p', 't', 'y', 0};
    static const uint8_t kOthers[] = {0, 255, ' ', 'E', 'm', 'p', 't', 'y', 0};
    if (chassisBit == SYSTEM_COMPAT_MORVESSA) {
        *length = sizeof kMorvessa;
        return kMorvessa;
    }
    *length = sizeof kOthers;
    return kOthers;
}

int updateSlotDatabase(int slot, uint32_t type, const uint8_t* answer, size_t length) {
    // The EEPROM's lock may be waited for; the mirror in _sysinfo is the
    // supervision thread's alone.
    LcRecordsReleased records;
    if (slot < 1 || slot > max_num_slots || slot > kSysSlots || !answer) return -1;
    SysSlotEntry image{};
    if (!imageEntry(slot, image)) return -1;
    SysSlotEntry& mirror = _sysinfo.slot[slot - 1];
    const int bit = lc_getSystemCompat();

    setBe32(mirror.cardType, type);
    if (!writeField(slot, offsetof(SysSlotEntry, cardType), mirror.cardType, 4, image)) return -1;

    // Name and width code by chassis line, never read past the answer.
    size_t nameAt, width = 0;
    uint8_t t = 0, after = 0;
    if (bit == SYSTEM_COMPAT_MORVESSA) {
        nameAt = 0;
    } else if (bit == SYSTEM_COMPAT_ONDESSA || bit == SYSTEM_COMPAT_VORN) {
        if (length < 3) return -1;
        nameAt = 3;
        width = answer[0] >> (bit == SYSTEM_COMPAT_ONDESSA ? 5 : 6);
    } else {
        return -1;
    }
    const char* name = reinterpret_cast<const char*>(answer + nameAt);
    size_t room = length > nameAt ? length - nameAt : 0;
    size_t nameLen = strnlen(name, room);
    if (bit == SYSTEM_COMPAT_MORVESSA) {
        size_t at = nameAt + nameLen + 1;  // behind the name's zero
        t = at < length ? answer[at] : 0;
        width = at + 1 < length ? answer[at + 1] & 7 : 0;
        after = at + 2 < length ? answer[at + 2] : 0;
    }
    // A name of 20 characters or more is cut to 19, so that the entry
    // never keeps an old card's name beside the new type.
    char field[sizeof mirror.name] = {};
    std::memcpy(field, name, nameLen < sizeof field - 1 ? nameLen : sizeof field - 1);
    std::memcpy(mirror.name, field, sizeof field);
    if (!writeField(slot, offsetof(SysSlotEntry, name), field, sizeof field, image)) return -1;

    uint8_t code = 1;
    if (type == kCardTypeEmpty) {
        code = 0;
    } else if (bit == SYSTEM_COMPAT_VORN && (width == 2 || width == 3)) {
        code = uint8_t(width);
    } else if (bit == SYSTEM_COMPAT_ONDESSA && width == 2 && slot % 2 == 1) {
        code = 2;
    } else if (bit == SYSTEM_COMPAT_MORVESSA && t == 7 && width == 2 && slot % 2 == 1 &&
               after == 0) {
        code = 2;
    }
    uint8_t info = uint8_t((image.info & ~7u) | code);
    mirror.info = info;
    if (!writeField(slot, offsetof(SysSlotEntry, info), &info, 1, image)) return -1;
    return 0;
}
