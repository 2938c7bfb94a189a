// Registration with the server, the page locks, the receive thread, the
// first pages, the request loop; and the stop on SIGINT.
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "chassis.h"
#include "httpd.h"
#include "msg/commxml.h"
#include "msg/msgq.h"
#include "msg/resptable.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/thread.h"

namespace {

constexpr int64_t kResendPauseMs = 1000;

bool writerFailed(int result, bool exists) {
    return exists && result == -1;
}

void writeFirstPages(AttrCliTable* common, UserEntry* user) {
    HttpPageWriters& w = http_pages();
    if (writerFailed(http_runWriter(w.gateway, common, common->count, user),
                     w.gateway != nullptr) ||
        writerFailed(http_runWriter(w.gatewayContents, common, common->count, user),
                     w.gatewayContents != nullptr) ||
        writerFailed(http_runWriter(w.sysCommand, common, common->count, user),
                     w.sysCommand != nullptr))
        plat::fatal(__func__, __LINE__, 0);
    http_runWriter(w.statusAlarm, common, common->count, 1, user);
    http_runWriter(w.statusAlarmContents, common, common->count, 1, user);
    http_runWriter(w.statusAlarm, common, common->count, 0, user);
    http_runWriter(w.statusAlarmContents, common, common->count, 0, user);
}

}  // namespace

int http_unregister() {
    if (ZVsendRelease(kHttpRegName) == 0) return 0;
    plat::sleepMs(kResendPauseMs);
    return ZVsendRelease(kHttpRegName);
}

// Only the flag is changed here; the request loop sees it at once (the
// signal ends its wait in accept) and the release is sent by main.
void http_serverUnreg(int sig) {
    if (sig == SIGINT) process_running = 0;
}

int http_GenericInit(SysInfo* info, AttrCliTable* common, UserEntry* user) {
    (void)info;
    if (ZVclientCommInit(kHttpRegName) != 0) plat::fatal(__func__, __LINE__, errno);
    initCommXml(kHttpRegName);
    initMsgQue();

    struct sigaction sa {};
    sa.sa_handler = http_serverUnreg;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    if (sigaction(SIGINT, &sa, nullptr) != 0) plat::fatal(__func__, __LINE__, errno);

    if (procStorePid("a") != 0) return -1;
    if (http_initPageLocks() != 0) plat::fatal(__func__, __LINE__, 0);

    plat::startThreadOrAbort(http_EventThread, nullptr, "http_EventThread failed");

    // Every slot shows "Empty" until the slot monitor has read its card,
    // on the status pages too, which are written first (the entries were
    // marked before the monitor started: http_startSlotMonitor).
    writeFirstPages(common, user);
    const HttpChassis& ch = http_chassis();
    if (ch.slotPages)
        for (int slot = 1; slot <= max_num_slots; slot++)
            http_runWriter(ch.pages.slot, &http_sysinfo, slot, user);

    const int requests = http_listenRequests();  // held for the life of the process
    plat::logMsg(LOG_INFO, "%s serving\n", ch.program);
    // SIGINT was blocked in every thread so far; the request loop takes it.
    sigset_t intr;
    sigemptyset(&intr);
    sigaddset(&intr, SIGINT);
    pthread_sigmask(SIG_UNBLOCK, &intr, nullptr);
    httpThread(common, requests);
    http_unregister();
    return 0;
}
