// Start-up of a single-unit session, in order: the definition file,
// registration, signals, the idle alarm, the response table and the event
// thread, the unit's definition table, the names and the system type check
// from the system database, the login and its rights, the banner. Every
// way out after the registration releases it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "msg/commxml.h"
#include "msg/msgq.h"
#include "msg/resptable.h"
#include "platform/exit.h"
#include "solo.h"

namespace solo {

AttrCliTable arrAttrCli;
int numParsed = 0;
char bannerName[37];
char promptName[21];

namespace {

constexpr const char* kDefaultName = "ZelVanta";
constexpr const char* kDefaultDef = "/bin/Zelv/def/ZelVanta.xml";
constexpr int kBannerNameMax = 36;
constexpr int kPromptNameMax = 20;

void printPrompt() {
    std::printf("%s >", promptName);
}

void processLine(char* line) {
    processCmd(line, &loginRecord);
}

// Names, the system type check and the user table from the system
// database; without a handle the names stay, the type is not checked and
// the table counts as empty. True when the user table was read.
bool readDatabase() {
    std::snprintf(bannerName, sizeof bannerName, "%s", kDefaultName);
    std::snprintf(promptName, sizeof promptName, "%s", kDefaultName);
    const int handle = rtcInit();
    if (handle < 0) return false;
    char text[kBannerNameMax + 1] = {};
    if (db_GetOemVendorName(handle, text, kBannerNameMax) == 0)
        std::snprintf(bannerName, sizeof bannerName, "%s", text);
    std::memset(text, 0, sizeof text);
    if (db_GetOemVendorChassis(handle, text, kPromptNameMax) == 0)
        std::snprintf(promptName, sizeof promptName, "%.*s", kPromptNameMax, text);
    if (validateSystemType(handle) != 0) {
        std::puts("Failed to validate system type -- Abort");
        rtcClose(handle);
        startupFailed(true);
    }
    std::memset(&clnt_sysinfo, 0, sizeof clnt_sysinfo);
    const bool read = db_GetUsername(handle, &clnt_sysinfo) == 0;
    rtcClose(handle);
    return read;
}

}  // namespace

const SessionProfile kProfile = {internalList, kCommandRows, printPrompt, processLine,
                                 checkForNotification};

void startup(int argc, char** argv) {
    setSessionProfile(&kProfile);
    saveTerminal();
    const char* def = argc == 2 ? argv[1] : kDefaultDef;

    registerSession();

    max_num_slots = 1;
    setupIdleAlarm();
    initMsgQue();
    startEventThread();
    initCommXml(modName);

    numParsed = loadCliDef(def, arrAttrCli.attr);
    arrAttrCli.count = numParsed;
    if (numParsed < 1) {
        std::fprintf(stderr, "clnt-solo: no attributes in %s\n", def);
        startupExit(1);
    }
    ZVrecvFlush();

    const bool haveUsers = readDatabase();
    // Never a session without an account: no fall-back to any name.
    if (sessionLogin(haveUsers ? &clnt_sysinfo : nullptr, &loginRecord) != 0) {
        std::fprintf(stderr, "clnt-solo: uid %d has no password entry -- Abort\n", (int)getuid());
        startupExit(1);
    }
    printBanner(bannerName);
}

void shutdown() {
    sessionEnd();
    // The event thread may still be handling a message: nothing is torn down under it.
    plat::endProcess(0);
}

}  // namespace solo
