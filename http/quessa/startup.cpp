// http-morv's start-up: the common definition link, the system database,
// the system type and its tables, the definition file, the starting user
// and the slot monitor.
#include "startup.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "chassis.h"
#include "clnt/clntcore.h"
#include "device/eeprom.h"
#include "httpd.h"
#include "pagewriters.h"
#include "platform/log.h"
#include "platform/root.h"
#include "platform/text.h"

namespace {

constexpr size_t kDefPathMax = 99;

// The common definition link is made only when the path is missing; a
// dangling link or any other file is left alone.
void repairCommonLink() {
    const std::string p = plat::rootPath(kHttpCommonDef);
    struct stat st;
    if (::stat(p.c_str(), &st) != 0 && errno == ENOENT && ::lstat(p.c_str(), &st) != 0 &&
        ::symlink(kHttpCommonDefTarget, p.c_str()) != 0)
        plat::logFault(LOG_WARNING, __func__, __LINE__, errno);
}

// The user the server runs as: its login name (from the root's password
// file under a root) and that row's rights.
UserEntry startUser() {
    UserEntry u{};
    char name[kLoginNameMax + 1] = {};
    if (processLoginName(name, sizeof name) != 0) {
        plat::copyField(u.name, sizeof u.name, "root");
        setBe32(u.permission, kPermAll);
        return u;
    }
    std::snprintf(u.name, sizeof u.name, "%.20s", name);
    if (getUserLogin(&http_sysinfo, &u) < 0) setBe32(u.permission, kPermRead);
    return u;
}

}  // namespace

int http_startup(int argc, char** argv, UserEntry* user) {
    plat::logOpen("http-morv");
    // Every thread but the request loop keeps SIGINT blocked (see http_GenericInit).
    sigset_t intr;
    sigemptyset(&intr);
    sigaddset(&intr, SIGINT);
    pthread_sigmask(SIG_BLOCK, &intr, nullptr);

    repairCommonLink();
    char defPath[kDefPathMax + 1];
    std::snprintf(defPath, sizeof defPath, "%s", argc == 2 ? argv[1] : kHttpCommonDef);

    char vendor[36] = "ZelVanta", chassis[20] = "Morvessa", sysType[20] = "Morvessa";
    dev_fd = rtcInit();
    if (dev_fd < 0) plat::fatal(__func__, __LINE__, errno);
    db_GetOemVendorName(dev_fd, vendor, sizeof vendor);
    db_GetOemVendorChassis(dev_fd, chassis, sizeof chassis);
    if (db_GetSystemType(dev_fd, sysType, sizeof sysType) == 0)
        std::memcpy(chassis, sysType, sizeof chassis);
    db_GetUsername(dev_fd, &http_sysinfo);
    plat::copyField(http_sysinfo.oemVendor, sizeof http_sysinfo.oemVendor, vendor);
    plat::copyField(http_sysinfo.systemType, sizeof http_sysinfo.systemType, sysType);
    plat::copyField(http_sysinfo.chassisType, sizeof http_sysinfo.chassisType, chassis);

    if (conf_SysType(sysType, int(sizeof(AttrCliTable)), &http_sysTypeConf) != 0 ||
        !http_sysTypeConf.slotArray)
        plat::fatal(__func__, __LINE__, 0);
    http_setChassis(
        http_multiSlotChassis(uint32_t(http_sysTypeConf.systemCompat), http_sysTypeConf.numSlots));
    arrAttrCli = static_cast<AttrCliTable*>(http_sysTypeConf.slotArray);

    arrCommonAttrCli.count = loadCliDefByParts(defPath, arrCommonAttrCli.attr, DEF_MODE_COMMON,
                                               http_sysTypeConf.basecodeInclusion);
    if (arrCommonAttrCli.count < 1) {
        plat::logMsg(LOG_ERR, "%s gives no attribute\n", defPath);
        return 1;
    }

    *user = startUser();
    slotAlarmState = new (std::nothrow) std::atomic<int32_t>[size_t(max_num_slots)]();
    if (!slotAlarmState) plat::fatal(__func__, __LINE__, ENOMEM);

    // The hub records and stored masks exist before the slot monitor can
    // write a carrier card's page or evaluate its hub.
    if (system_compat != SYSTEM_COMPAT_VORN && http_pages().vornInit) http_pages().vornInit();
    http_startSlotMonitor();
    return 0;
}
