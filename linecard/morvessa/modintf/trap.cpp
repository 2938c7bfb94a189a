// Notifications: sendTrap builds every notification of the daemon (alarm
// changes, card presence, supplies, fan, hub units) and sends it to the
// server's queue, which relays it to every client.
#include <cstring>
#include <mutex>

#include "lc.h"
#include "msg/alarmstate.h"
#include "msg/msgq.h"
#include "msg/resptable.h"
#include "platform/log.h"

int sendTrap(uint32_t opcode, int index, int kind, const char* state, const char* value, int slot,
             int system) {
    if (!state) return -1;
    std::lock_guard<std::recursive_mutex> lock(commMutex());
    NotifyStruct n{};
    initNotifyStruct(&n, nullptr);
    for (const ParseIntfEntry* row = parseIntf; row->label; row++) {
        if (row->opcode == opcode) {
            lcSetText(n.attrLabel, sizeof n.attrLabel, row->label);
            break;
        }
    }
    if (value) lcSetText(n.value, sizeof n.value, value);
    n.index = index;
    n.slot = slot;
    n.system = system;
    n.alarm = kind;
    n.level = alarmStateLevel(state);
    const char* text = createResponseStr(&n);
    if (!text) return -1;
    if (isDownloadInProgress()) return 0;
    if (ZVsend(ZVgetServerKey(), text, 1) != 0)
        plat::logMsg(LOG_INFO, "%s: notification %s not sent", "sendTrap", n.attrLabel);
    return 0;
}
