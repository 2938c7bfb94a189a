// http-solo's start-up: the definition file, the system database's names,
// the single-unit chassis and the user the server runs as.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "clnt/clntcore.h"
#include "device/eeprom.h"
#include "platform/log.h"
#include "platform/text.h"
#include "solo.h"

namespace solo {

namespace {

constexpr size_t kDefPathMax = 99;

// The process's login and its rights from the user table: read only when
// the table does not hold the login or cannot be read. false when the
// process has no login at all.
bool startUser(UserEntry* u) {
    *u = UserEntry{};
    char name[kLoginNameMax + 1] = {};
    if (processLoginName(name, sizeof name) != 0) return false;
    std::snprintf(u->name, sizeof u->name, "%.20s", name);
    if (db_GetUsername(dev_fd, &http_sysinfo) != 0 || getUserLogin(&http_sysinfo, u) < 0)
        setBe32(u->permission, kPermRead);
    return true;
}

}  // namespace

int startup(int argc, char** argv, UserEntry* user) {
    plat::logOpen(kProgram);
    // Every thread but the request loop keeps SIGINT blocked (see http_GenericInit).
    sigset_t intr;
    sigemptyset(&intr);
    sigaddset(&intr, SIGINT);
    pthread_sigmask(SIG_BLOCK, &intr, nullptr);

    char defPath[kDefPathMax + 1];
    std::snprintf(defPath, sizeof defPath, "%s", argc == 2 ? argv[1] : kDefaultDef);
    arrCommonAttrCli.count = loadCliDef(defPath, arrCommonAttrCli.attr);
    if (arrCommonAttrCli.count < 1) {
        std::fprintf(stderr, "%s: %s gives no attribute\n", kProgram, defPath);
        plat::logMsg(LOG_ERR, "%s gives no attribute\n", defPath);
        return 1;
    }

    // A unit without a readable system database keeps the defaults.
    char vendor[36] = "ZelVanta", chassisName[20] = "ZelVanta", sysType[20] = "SOLO";
    dev_fd = rtcInit();
    if (dev_fd >= 0) {
        db_GetOemVendorName(dev_fd, vendor, sizeof vendor);
        db_GetOemVendorChassis(dev_fd, chassisName, sizeof chassisName);
        db_GetSystemType(dev_fd, sysType, sizeof sysType);
    }
    plat::copyField(http_sysinfo.oemVendor, sizeof http_sysinfo.oemVendor, vendor);
    plat::copyField(http_sysinfo.systemType, sizeof http_sysinfo.systemType, sysType);
    plat::copyField(http_sysinfo.chassisType, sizeof http_sysinfo.chassisType, chassisName);
    http_setChassis(chassis());

    // Without a login of its own the server would have no rights to go by.
    if (!startUser(user)) {
        std::fprintf(stderr, "%s: the process's user (uid %u) has no password entry\n", kProgram,
                     unsigned(getuid()));
        plat::logMsg(LOG_ERR, "the process's user has no password entry\n");
        return 1;
    }
    return 0;
}

}  // namespace solo
