// The command table of the single unit: 13 rows, no chaining.
#include "solo.h"

namespace solo {

namespace {

constexpr const char* kHelpHelp =
    "\tPrints the supported commands if no arguments are provided.\n\t use \"help <command>\" "
    "for command specific help message";
constexpr const char* kUserPasswordHelp =
    "\tManage the user and password.\n\tUserPassword [add/del/password/FactoryReset] [username "
    "permissmion]\n\tadd/del:add or delete user.\n\tpassword:change "
    "password.\n\tpermission:rwa,rw,r(default)\n\tFactoryReset:remove all user, reset admin "
    "password.\n";

}  // namespace

const CliCmdEntry internalList[kCommandRows] = {
    {doHelp, "help", kHelpHelp, "no", nullptr},
    {doUptime, "uptime", "\tShow system uptime", "no", nullptr},
    {doInfo, "info", "\tShow the system information.", "no", nullptr},
    {doLogout, "logout", "\tExit the current session", "no", nullptr},
    {doResetUc, "resetUc", "\tReset uC", "yes", nullptr},
    {doStatus, "status", "\tShow the status of lasers and RF .", "no", nullptr},
    {doAlarm, "alarm", "\tShow alarm status for lasers, RF and system.", "no", nullptr},
    {doShell, "!shell", "\tGo to shell.", "yes", nullptr},
    {doHiddenHelp, "hidden", "\tPrint the hidden commands.", "yes", nullptr},
    {doDownloadStatus, "DownloadStatus", "\tPrint the download status.", "no", nullptr},
    {doWhoami, "whoami", "\tShow the current logged in user.", "no", nullptr},
    {doUserPassword, "UserPassword", kUserPasswordHelp, "no", nullptr},
    {doResetEeprom, "resetEE", "Reset sysinfo database", "yes", nullptr},
};

}  // namespace solo
