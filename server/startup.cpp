// Start-up of the server, in order: argument check, pid registry line,
// registry, queue, clock, source name, definition file, system database and
// network, tables, watchdog and privileged command threads.
#include <cstdio>

#include "device/dbinit.h"
#include "device/network.h"
#include "msg/resptable.h"
#include "msg/suproc.h"
#include "platform/exit.h"
#include "platform/log.h"
#include "platform/thread.h"
#include "server.h"

namespace {

AttrSrv srvDefTable[kMaxAttrs];
int ZVnumParsed;

void openServerQueue() {
    if (ZVsrvrCommInit() != 0) plat::fatalx("Cannot open the server queue %s", kServerKeyFile);
    // Discard what was queued before this start at once, not after the
    // slow steps below: a client that registers meanwhile keeps its answer.
    ZVrecvFlush();
}

void loadDefinitions(const char* path) {
    ZVnumParsed = loadSrvDef(path, srvDefTable);
    if (ZVnumParsed < 1) {
        std::fprintf(stderr, "Unable to parse attributes from file %s\n", path);
        plat::endProcess(1);
    }
}

// The system clock from the RTC; the result is not used.
void setClockFromRtc() {
    sys_SetDate();
}
// db_init, then the stored network settings; their results are not used.
void loadDatabaseAndNetwork() {
    db_init();
    network_init();
    downloadStartup();
}

// Thread "srvr_wdg" running wd_thread; a failed naming is reported and
// start-up goes on.
void startWatchdogThread() {
    if (int rc = plat::startThreadOrAbort(wd_thread, nullptr, "Cannot start the thread srvr_wdg",
                                          "srvr_wdg");
        rc != 0)
        std::printf("pthread_setname_np error = %d\n", rc);
}

// Thread "srvr_suproc" running suproc_thread, with the system database's
// account look-up and password backup.
void* runPrivilegedCommands(void*) {
    suproc_thread();
}

void startPrivilegedCommandThread() {
    suproc_set_accounts({user_table_has, passwd_backup, user_table_admin});
    suproc_listen();
    plat::startThreadOrAbort(runPrivilegedCommands, nullptr, "Cannot start the thread srvr_suproc",
                             "srvr_suproc");
}

}  // namespace

void serverStartup(int argc, char** argv) {
    if (argc != 2) plat::endProcess(1);
    plat::logOpen(kServerSource);
    if (procStorePid("w") != 0) {
        plat::logMsg(LOG_ERR, "Cannot write the pid registry %s", kPidRegistryPath);
        plat::endProcess(1);
    }
    clearRegistry();
    openServerQueue();
    setClockFromRtc();
    initCommXml(kServerSource);
    loadDefinitions(argv[1]);
    loadDatabaseAndNetwork();
    initMsgQue();
    clearPending();
    startWatchdogThread();
    startPrivilegedCommandThread();
    plat::logMsg(LOG_INFO, "server started, %d attributes from %s", ZVnumParsed, argv[1]);
}
