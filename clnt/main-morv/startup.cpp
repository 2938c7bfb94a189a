// Start-up of a session, in order: names and the prompt from the system
// database, the chassis shape, the system type check, the login and its
// rights, registration, signals, the common definition table, the slots
// and hub records cleared, the event and housekeeping threads and the
// banner.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device/chassis.h"
#include "msg/commxml.h"
#include "msg/msgq.h"
#include "msg/resptable.h"
#include "platform/exit.h"
#include "platform/root.h"
#include "platform/text.h"
#include "session.h"

int sys_compat = 0;
AttrCliTable* arrAttrCli = nullptr;
AttrCliTable arrCommonAttrCli;
int dev_fd = -1;
int tsd_slotId = 1;
char promptName[20];

namespace {

constexpr const char* kDefaultVendor = "ZelVanta";
constexpr const char* kDefaultCommonDef = "/bin/Zelv/def/ZelVanta.xml";

SysTypeConf sysConf;

void readNames() {
    plat::copyField(clnt_sysinfo.oemVendor, sizeof clnt_sysinfo.oemVendor, kDefaultVendor);
    plat::copyField(promptName, sizeof promptName, kDefaultVendor);
    dev_fd = rtcInit();
    if (dev_fd < 0) std::abort();
    if (db_GetSystemType(dev_fd, clnt_sysinfo.systemType, sizeof clnt_sysinfo.systemType) == 0 &&
        clnt_sysinfo.systemType[0])
        std::snprintf(promptName, sizeof promptName, "%.19s", clnt_sysinfo.systemType);
    db_GetOemVendorName(dev_fd, clnt_sysinfo.oemVendor, sizeof clnt_sysinfo.oemVendor);
    if (!std::strstr(clnt_sysinfo.oemVendor, kDefaultVendor)) {
        char chassis[20] = {};
        db_GetOemVendorChassis(dev_fd, chassis, sizeof chassis);
        std::snprintf(promptName, sizeof promptName, "%.19s", chassis);
    }
}

void configureChassis() {
    char type[sizeof clnt_sysinfo.systemType + 1] = {};
    std::memcpy(type, clnt_sysinfo.systemType, sizeof clnt_sysinfo.systemType);
    if (conf_SysType(type, sizeof(AttrCliTable), &sysConf) != 0) std::abort();
    max_num_slots = sysConf.numSlots;
    arrAttrCli = static_cast<AttrCliTable*>(sysConf.slotArray);
    sys_compat = sysConf.systemCompat;
    if (validateSystemType(dev_fd) != 0 || !arrAttrCli) std::abort();
}

void readLogin() {
    db_GetUsername(dev_fd, &clnt_sysinfo);
    if (sessionLogin(&clnt_sysinfo, &loginRecord) != 0) {
        std::fputs("clnt: the process's user has no account\n", stderr);
        std::abort();
    }
}

void printPrompt() {
    std::printf("%s[slot-%d] >", promptName, tsd_slotId);
    vrn_print_prompt_addon();
}

void processLine(char* line) {
    processCmd(line, tsd_slotId, &loginRecord);
}

const SessionProfile kMorvProfile = {internalList, kInternalRows, printPrompt, processLine,
                                     checkForNotification};

}  // namespace

void cliStartup(int argc, char** argv) {
    setSessionProfile(&kMorvProfile);
    saveTerminal();
    std::memset(&clnt_sysinfo, 0, sizeof clnt_sysinfo);
    readNames();
    configureChassis();
    readLogin();
    const char* commonDef = argc == 2 ? argv[1] : kDefaultCommonDef;

    registerSession();

    setupIdleAlarm();
    initCommXml(modName);
    initMsgQue();

    int rows = loadCliDefByParts(commonDef, arrCommonAttrCli.attr, DEF_MODE_COMMON,
                                 sysConf.basecodeInclusion);
    arrCommonAttrCli.count = rows;
    if (rows < 1) startupFailed(false);

    ZVrecvFlush();
    // Every slot empty: the housekeeping's first pass, run by
    // startHousekeepingThread before the banner, loads the table of each
    // occupied slot.
    slotsReset();
    vorn_init();
    startEventThread();
    startHousekeepingThread();
    printBanner(clnt_sysinfo.oemVendor);
}

void cliShutdown() {
    sessionEnd();
    // No table is given back while the housekeeping may still use it.
    stopHousekeepingThread();
    slotsReset();
    rtcClose(dev_fd);
    dev_fd = -1;
    std::free(arrAttrCli);
    arrAttrCli = nullptr;
    // The event thread may still be handling a message: nothing is torn down under it.
    plat::endProcess(0);
}
