// The event thread: the only reader of the session's own queue. Replies
// go to the response table for the waiting request, the answer to the
// release goes to the logout, notifications are printed at once.
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "msg/commxml.h"
#include "msg/msgq.h"
#include "msg/resptable.h"
#include "session.h"

namespace {

std::atomic<bool> threadRunning{false};

const char* kindWord(int kind) {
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

const char* levelWord(int level) {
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
    char slotText[16] = "";
    if (n.slot != 0) std::snprintf(slotText, sizeof slotText, "slot %d", n.slot);
    std::printf("Notification:%s %s[%d] type=%s level=%s value=%s\n", slotText, n.attrLabel,
                n.index, kindWord(n.alarm), levelWord(n.level), n.value);
    std::fflush(stdout);
}

void startEventThread() {
    pthread_t t;
    threadRunning = true;
    if (pthread_create(&t, nullptr, cliEventThread, nullptr) != 0) {
        threadRunning = false;
        startupFailed(true);
    }
    pthread_detach(t);
}
