// Inventory answers of the modules (opcode 37) and the inventory reads of
// the line-card daemon.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "IO_module/gateway.h"
#include "IO_module/moddb.h"
#include "IO_module/moddb_text.h"
#include "platform/text.h"

namespace {

constexpr const char* kEmptyName = "Empty";
constexpr const char* kNoName = "Unkown";
constexpr uint8_t kEntryCount = 11;  // slot 0 and slots 1-10

const char* shownName(const ModuleSlotRecord& r) {
    return r.type == kTypeNone ? kEmptyName : r.name;
}

// One entry {slot, flags, type, blank, name, zero} at p; returns its size.
size_t putEntry(uint8_t* p, uint8_t slot, uint8_t flags, uint8_t type, const char* name) {
    size_t n = strnlen(name, 16);
    p[0] = slot;
    p[1] = flags;
    p[2] = type;
    p[3] = ' ';
    std::memcpy(p + 4, name, n);
    p[4 + n] = 0;
    return n + 5;
}

}  // namespace

size_t mod_setModuleChassisType(_MsgBuf* f) {
    const uint8_t* p = f->payload;
    const size_t rx = rxPayload(f);
    if (rx < 4) return 0;
    const int slot = p[1];
    if (slot < 1 || slot > kModuleSlots) return 0;

    unsigned type;
    uint8_t flags;
    if (std::isdigit(p[3])) {
        type = 0;
        for (size_t i = 3; i < rx && std::isdigit(p[i]) && type <= kTypeMax; ++i)
            type = type * 10 + unsigned(p[i] - '0');
        flags = 0;
    } else {
        type = p[3];
        flags = p[2];
    }
    if (type > kTypeMax) return 0;

    std::lock_guard<std::mutex> lock(moduleLock);
    ModuleSlotRecord& r = module[slot - 1];
    r.type = uint8_t(type);
    r.flags = flags;
    std::memset(r.name, 0, sizeof r.name);
    if (rx >= 6 && p[4] == ' ' && std::isalpha(p[5])) {
        copyPayloadText(f, 5, r.name, sizeof r.name - 1);
        const int width = moduleWidth(flags);
        for (int d = 1; d < width && d <= 2 && slot - 1 + d < kModuleSlots; ++d) {
            ModuleSlotRecord& covered = module[slot - 1 + d];
            covered.type = r.type;
            std::memcpy(covered.name, r.name, sizeof r.name);
        }
    } else {
        plat::copyText(r.name, sizeof r.name, kNoName);
        r.type = kTypeNoName;
    }
    return 0;
}

size_t mod_getModuleChassisType(_MsgBuf* f) {
    uint8_t* p = f->payload;
    p[0] = kEntryCount;
    size_t len = 1;
    len += putEntry(p + len, 0, 0, kSystemTypeHub, kProductName);
    std::lock_guard<std::mutex> lock(moduleLock);
    for (int i = 0; i < kModuleSlots; ++i) {
        const ModuleSlotRecord& r = module[i];
        len += putEntry(p + len, uint8_t(i + 1), r.flags, r.type, shownName(r));
    }
    return len;
}

size_t getChassisTypeStr(_MsgBuf* f) {
    const int slot = f->address().slot();
    if (slot < 1 || slot > kModuleSlots) return 0;
    const uint8_t mask = system_type.load() == kSystemTypeHub ? 0xC0 : 0xE0;
    std::lock_guard<std::mutex> lock(moduleLock);
    const ModuleSlotRecord& r = module[slot - 1];
    // A present module is named once its identity texts and values are
    // held or were asked for: the card then appears with what its module
    // answers, and its pages are first written with all of it; what it
    // withholds reads NA until it comes.
    const bool named = !mod_IsKnown(r) || mod_IsPolled(r);
    uint8_t* p = f->payload;
    p[0] = named ? r.flags & mask : 0;
    p[1] = !named ? kTypeNone : r.type == 14 ? 2 : r.type;
    p[2] = ' ';
    const char* name = named ? shownName(r) : kEmptyName;
    size_t n = strnlen(name, 16);
    std::memcpy(p + 3, name, n);
    p[3 + n] = 0;
    return n + 4;
}
