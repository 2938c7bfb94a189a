// The notification of both line-card daemons: one alarm or presence
// change as a Notify text to the server's queue, which relays it to every
// client. Nothing leaves while a firmware download is in progress.
#include <mutex>

#include "lccore.h"
#include "msg/alarmstate.h"
#include "msg/msgq.h"
#include "msg/resptable.h"
#include "platform/log.h"
#include "platform/text.h"

int lcSendNotify(const char* label, int index, int kind, const char* state, const char* value,
                 int slot, int system) {
    if (!state) return -1;
    std::lock_guard<std::recursive_mutex> lock(commMutex());
    NotifyStruct n{};
    initNotifyStruct(&n, nullptr);
    if (label) plat::copyText(n.attrLabel, sizeof n.attrLabel, label);
    if (value) plat::copyText(n.value, sizeof n.value, value);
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
