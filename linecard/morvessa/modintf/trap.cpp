// Notifications: sendTrap builds every notification of the daemon (alarm
// changes, card presence, supplies, fan, hub units): the label of the
// opcode's first row, sent by the shared builder (lccore).
#include "lc.h"

int sendTrap(uint32_t opcode, int index, int kind, const char* state, const char* value, int slot,
             int system) {
    const char* label = nullptr;
    for (const ParseIntfEntry* row = parseIntf; row->label; row++) {
        if (row->opcode == opcode) {
            label = row->label;
            break;
        }
    }
    return lcSendNotify(label, index, kind, state, value, slot, system);
}
