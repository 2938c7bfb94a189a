// Slot polling: the presence step of the main loop (every 100 ms one slot:
// inventory of a new module, clearing of a pulled one) and the 200 ms data
// requests of the polling thread.
#include <cstring>

#include "IO_module/board_signals.h"
#include "IO_module/moddb.h"
#include "IO_module/msg_proc.h"
#include "modmsg/channels.h"
#include "modmsg/timers.h"
#include "platform/clock.h"

namespace {

constexpr uint16_t kPresenceTicks = 10;  // 100 ms between presence steps
constexpr int64_t kDataPollMs = 200;

// True when the slot's record is the covered part of a wide module in one
// of the two slots before it (caller holds moduleLock).
bool coveredByWideModule(int index) {
    const ModuleSlotRecord& r = module[index];
    for (int d = 1; d <= 2; ++d) {
        const int owner = index - d;
        if (owner < 0) break;
        const ModuleSlotRecord& o = module[owner];
        if (o.type != kTypeNone && o.type == r.type && moduleWidth(o.flags) > d) return true;
    }
    return false;
}

// Clears the record of a pulled module and the slots it covered; true when
// the front panel mirrored it (caller holds moduleLock).
bool clearPulled(int index) {
    const int width = moduleWidth(module[index].flags);
    for (int d = 1; d < width && d <= 2 && index + d < kModuleSlots; ++d)
        mod_ClearRecord(module[index + d]);
    const bool mirrored = plugin_display && current_slot == index;
    mod_ClearRecord(module[index]);
    int selected = index;
    I2C1_current_module_id.compare_exchange_strong(selected, -1);
    return mirrored;
}

// The identity texts in the order they are asked.
constexpr uint8_t kTextOpcodes[] = {1, 5, 3, 4};

bool lacksText(const ModuleSlotRecord& r, int opcode) {
    switch (opcode) {
        case 1:
            return !r.serial[0];
        case 5:
            return !r.model[0];
        case 3:
            return !r.swVersion[0];
        case 4:
            return !r.hwVersion[0];
        default:
            return false;
    }
}

// The first text the record lacks after the one last asked (from the
// serial number on when none was), wrapping; 0 when it holds all four.
int nextMissingText(const ModuleSlotRecord& r) {
    constexpr int n = int(sizeof kTextOpcodes);
    int last = n - 1;
    for (int i = 0; i < n; ++i)
        if (kTextOpcodes[i] == r.lastText) last = i;
    for (int k = 1; k <= n; ++k) {
        const uint8_t opcode = kTextOpcodes[(last + k) % n];
        if (lacksText(r, opcode)) return opcode;
    }
    return 0;
}

void sendRead(int opcode, int index) {
    const uint8_t payload[2] = {1, uint8_t(index + 1)};
    msg_SendCmdAndCheckForResp(opcode, kMsgChanBus, payload, sizeof payload, 0);
}

}  // namespace

void mod_Polling() {
    uint8_t present[kModuleSlots];
    for (int i = 0; i < kModuleSlots; ++i) present[i] = uint8_t(PRESENCE_GETVAL(i));

    bool askInventory = false;
    bool mirrored = false;
    int u;
    {
        std::lock_guard<std::mutex> lock(moduleLock);
        for (int i = 0; i < kModuleSlots; ++i) module[i].present = present[i];
        if (modulePollingTimer.load() != 0) return;
        modulePollingTimer = kPresenceTicks;
        u = presence_polling_unit;
        presence_polling_unit = mod_nextChannel(u);
        ModuleSlotRecord& r = module[u];
        if (r.present)
            askInventory = r.type == kTypeNone || r.type == kTypeNoName;
        else if (r.type != kTypeNone && !coveredByWideModule(u))
            mirrored = clearPulled(u);
    }
    if (mirrored) mod_ResetSlotDisplay();
    if (askInventory) sendRead(37, u);
}

void mod_DataPollingStep() {
    static int cursor = 0;  // this thread's only
    int index = -1;
    int opcode = 46;
    {
        std::lock_guard<std::mutex> lock(moduleLock);
        for (int i = cursor; i < kModuleSlots; ++i)
            if (mod_IsKnown(module[i])) {
                index = i;
                break;
            }
        if (index < 0) {
            cursor = 0;
            return;
        }
        cursor = index + 1;
        ModuleSlotRecord& r = module[index];
        // The identity texts first; but a text asked in the slot's last
        // turn and still missing is followed by a turn of values or alarm
        // changes, and the next text asked is the one after it: a module
        // that withholds one still has its other texts, values and alarms
        // read.
        const bool lastFailed = r.textTurn && lacksText(r, r.lastText);
        const int text = lastFailed ? 0 : nextMissingText(r);
        r.textTurn = text != 0;
        if (text != 0) {
            r.lastText = uint8_t(text);
            opcode = text;
        } else {
            r.pollToggle ^= 1;
            if ((r.pollToggle & 1) && isAlarmActive(index + 1)) opcode = 19;
        }
    }
    sendRead(opcode, index);
    // Marked once its wait is over, so that the inventory never names the
    // module while an answer to it may still come.
    std::lock_guard<std::mutex> lock(moduleLock);
    if (mod_IsKnown(module[index])) module[index].asked |= mod_AskedBit(opcode);
}

void* mod_DataPollingThread(void*) {
    plat::Periodic period(kDataPollMs);
    for (;;) {
        period.wait();
        mod_DataPollingStep();
    }
    return nullptr;
}
