// The reboot command: a soft reboot, or the module micro-controllers reset
// first and then the reboot.
#include <strings.h>

#include <cstring>

#include "cmdargs.h"
#include "device/eeprom.h"
#include "device/probes.h"
#include "msg/cmdrun.h"
#include "server.h"

namespace {

constexpr const char* kReboot = "/sbin/reboot reboot";

}  // namespace

int doReboot(const char* arg, char* reply) {
    CmdArgs a;
    splitCmdArg(arg, a);
    if (a.count == 0) {
        setReply(reply, "No reboot");
        return 0;
    }
    if (strcasestr(a.word[0], "soft")) {
        exec_sh_command(kReboot, int(std::strlen(kReboot)), 0);
        return 0;
    }
    if (strcasestr(a.word[0], "now")) {
        int h = rtcInit();
        dsDoResetUc(h);
        rtcClose(h);
        exec_sh_command(kReboot, int(std::strlen(kReboot)), 0);
        setReply(reply, "Rebooting...");
        return 0;
    }
    setReply(reply, kAnsInvalidInputLower);
    return 0;
}
