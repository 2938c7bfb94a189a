// The module records and the helpers every part of the database uses.
#include "IO_module/moddb.h"

#include <cstring>

ModuleSlotRecord module[kModuleSlots];
// Guards the records together with current_slot and plugin_display. It is not recursive, so
// mod_IsPresent must not be called with it held.
std::mutex moduleLock;

int presence_polling_unit = 0;
// Index from 0 of the slot whose display is mirrored, -1 for none.
int current_slot = -1;
int plugin_display = 0;

void mod_ClearRecord(ModuleSlotRecord& r) {
    std::memset(&r, 0, sizeof r);
    r.type = kTypeNone;
    // Blank lines are what isBufferBlank looks for, so a cleared record gives the mirror nothing
    // to show.
    std::memset(r.displayLines, ' ', sizeof r.displayLines);
}

void mod_InitDatabase() {
    std::lock_guard<std::mutex> lock(moduleLock);
    for (ModuleSlotRecord& r : module) mod_ClearRecord(r);
    presence_polling_unit = 0;
    current_slot = -1;
    plugin_display = 0;
}

bool mod_IsKnown(const ModuleSlotRecord& r) {
    return r.present && r.type != kTypeNone && r.type != kTypeNoName;
}

uint8_t mod_AskedBit(int opcode) {
    switch (opcode) {
        case 1:
            return kAskedSerial;
        case 5:
            return kAskedModel;
        case 3:
            return kAskedSwVersion;
        case 4:
            return kAskedHwVersion;
        case 46:
            return kAskedValues;
        default:
            return 0;
    }
}

bool mod_IsPolled(const ModuleSlotRecord& r) {
    // An item counts as done once its value is held or its asked bit is set, so a module that
    // leaves a request unanswered does not keep the poll open.
    auto done = [&](bool held, uint8_t bit) { return held || (r.asked & bit) != 0; };
    return mod_IsKnown(r) && done(r.serial[0], kAskedSerial) && done(r.model[0], kAskedModel) &&
           done(r.swVersion[0], kAskedSwVersion) && done(r.hwVersion[0], kAskedHwVersion) &&
           done(r.values[0].opcode != 0, kAskedValues);
}

bool mod_IsPresent(int index) {
    if (index < 0 || index >= kModuleSlots) return false;
    std::lock_guard<std::mutex> lock(moduleLock);
    return module[index].present != 0;
}

int mod_nextChannel(int index) {
    // The last index, or one above it, wraps to 0.
    return index >= kModuleSlots - 1 ? 0 : index + 1;
}

int isBufferBlank(const void* bytes, size_t count) {
    // A null pointer is not blank, whereas a count of 0 is.
    if (!bytes) return 0;
    const char* p = static_cast<const char*>(bytes);
    for (size_t i = 0; i < count; ++i)
        if (p[i] != ' ') return 0;
    return 1;
}
