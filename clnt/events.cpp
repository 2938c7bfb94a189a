// The event thread: the only reader of the session's own queue. Replies go
// to the response table for the waiting request, the answer to the release
// goes to the logout; everything else, the notifications, to the build's
// notification line.
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "clnt/session.h"
#include "msg/commxml.h"
#include "msg/msgq.h"
#include "msg/resptable.h"

namespace {

std::atomic<bool> threadRunning{false};

bool isReleaseAnswer(const CommMsg* msg) {
    NotifyStruct n;
    return parseResponseStr(msg->text, &n) == 0 && std::strcmp(n.target, kUnregisterSrc) == 0;
}

void* cliEventThread(void*) {
    const SessionProfile* p = sessionProfile();
    for (;;) {
        CommMsg* msg = ZVrecv(0);
        if (msg) {
            CommMsg copy = *msg;
            if (p && p->onMessage)
                p->onMessage(&copy);
            else
                routeReply(&copy);
        } else if (errno == EIDRM || errno == EINVAL) {
            break;  // the queue is gone: nothing more can come
        }
    }
    threadRunning = false;
    return nullptr;
}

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

bool eventThreadRunning() {
    return threadRunning;
}

void terminalSafe(char* text) {
    for (unsigned char* p = (unsigned char*)text; *p; p++)
        if (*p < 32 || *p == 127) *p = '?';
}

void replySafe(char* text) {
    for (unsigned char* p = (unsigned char*)text; *p; p++)
        if ((*p < 32 && *p != '\t' && *p != '\n') || *p == 127) *p = '?';
}

void putsSafe(const char* text) {
    char shown[kCmdLineSize];
    std::snprintf(shown, sizeof shown, "%s", text);
    replySafe(shown);
    std::puts(shown);
}

bool routeReply(const CommMsg* msg) {
    if (msg->type == MSG_TYPE_NOTIFY) return false;
    if (isReleaseAnswer(msg))
        noteReleaseAnswer();
    else
        insertMsgToQue(msg);
    return true;
}

bool parseNotification(const CommMsg* msg, NotifyStruct* n) {
    if (parseResponseStr(msg->text, n) != 0) return false;
    // A module's texts never reach the terminal as control sequences.
    terminalSafe(n->attrLabel);
    terminalSafe(n->value);
    return true;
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
