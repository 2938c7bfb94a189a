// The event thread: the only reader of the session's own queue. Replies
// go to the response table for the waiting request, the answer to the
// release goes to the logout, notifications are printed at once: in the
// hub form when a hub unit behind a proxy card raised them.
#include <pthread.h>
#include <strings.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hub/address.h"
#include "msg/commxml.h"
#include "msg/msgq.h"
#include "msg/resptable.h"
#include "session.h"

namespace {

std::atomic<bool> threadRunning{false};

}  // namespace

const char* notifyKindWord(int kind) {
    switch (kind) {
        case NOTIFY_START:
            return "Start";
        case NOTIFY_CHANGE:
            return "Change";
        case NOTIFY_CLEAR:
            return "Clear";
        default:
            return "";
    }
}

const char* notifyLevelWord(int level) {
    switch (level) {
        case ALARM_LEVEL_NONE:
            return "Normal";
        case ALARM_LEVEL_LOLO:
            return "LowLow";
        case ALARM_LEVEL_LO:
            return "Low";
        case ALARM_LEVEL_HI:
            return "Hi";
        case ALARM_LEVEL_HIHI:
            return "HiHi";
        case ALARM_LEVEL_MJ:
            return "Major";
        case ALARM_LEVEL_MN:
            return "Minor";
        default:
            return "";
    }
}

namespace {

bool isReleaseAnswer(const CommMsg* msg) {
    NotifyStruct n;
    return parseResponseStr(msg->text, &n) == 0 && std::strcmp(n.target, kUnregisterSrc) == 0;
}

void* cliEventThread(void*) {
    for (;;) {
        CommMsg* msg = ZVrecv(0);
        if (msg) {
            CommMsg copy = *msg;
            checkForNotification(&copy);
        } else if (errno == EIDRM || errno == EINVAL) {
            break;  // the queue is gone: nothing more can come
        }
    }
    threadRunning = false;
    return nullptr;
}

}  // namespace

bool eventThreadRunning() {
    return threadRunning;
}

void terminalSafe(char* text) {
    for (unsigned char* p = (unsigned char*)text; *p; p++)
        if (*p < 32 || *p == 127) *p = '?';
}

void checkForNotification(const CommMsg* msg) {
    if (msg->type != MSG_TYPE_NOTIFY) {
        if (isReleaseAnswer(msg))
            noteReleaseAnswer();
        else
            insertMsgToQue(msg);
        return;
    }
    NotifyStruct n;
    if (parseResponseStr(msg->text, &n) != 0) return;
    if (sys_compat != SYSTEM_COMPAT_VORN && isHubAddressWord(n.system)) {
        vrn_checkForSubNotification(msg);
        return;
    }
    // A module's texts never reach the terminal as control sequences.
    terminalSafe(n.attrLabel);
    terminalSafe(n.value);
    char slotText[16] = "";
    if (n.slot != 0) std::snprintf(slotText, sizeof slotText, "slot %d", n.slot);
    std::printf("Notification:%s %s[%d] type=%s level=%s value=%s\n", slotText, n.attrLabel,
                n.index, notifyKindWord(n.alarm), notifyLevelWord(n.level), n.value);
    std::fflush(stdout);
}

void vrn_checkForSubNotification(const CommMsg* msg) {
    NotifyStruct n;
    if (parseResponseStr(msg->text, &n) != 0) return;
    const int hub = hubAddressLine(n.system), hubSlot = hubAddressSlot(n.system);
    if (hub < 1 || hub > kHubRecords) return;
    terminalSafe(n.attrLabel);
    terminalSafe(n.value);
    std::printf("Notification: ");
    if (strcasecmp(n.attrLabel, "CardPresence") == 0) {
        // The value's first word: the card's model name.
        char model[20] = "";
        std::sscanf(n.value, "%19s", model);
        if (hubSlot == 0)
            std::printf("slot %d %s [Vorn %d] ", n.slot, n.attrLabel, hub);
        else
            std::printf("slot %d %s [Vorn %d slot %d] ", n.slot, n.attrLabel, hub, hubSlot);
        std::printf("type=%s level=%s value=%s\n", notifyKindWord(n.alarm),
                    notifyLevelWord(n.level), model);
    } else {
        if (hubSlot == 0)
            std::printf("slot %d [Vorn %d] %s[%d] ", n.slot, hub, n.attrLabel, n.index);
        else
            std::printf("slot %d [Vorn %d slot %d] %s[%d] ", n.slot, hub, hubSlot, n.attrLabel,
                        n.index);
        std::printf("type=%s level=%s value=%s\n", notifyKindWord(n.alarm),
                    notifyLevelWord(n.level), n.value);
    }
    std::fflush(stdout);
}

void startEventThread() {
    pthread_t t;
    threadRunning = true;
    if (!startSessionThread(cliEventThread, &t)) {
        threadRunning = false;
        startupFailed(true);
    }
    pthread_detach(t);
}
