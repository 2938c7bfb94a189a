// The command table of the single unit: 13 rows, no chaining.
#include "solo.h"

namespace solo {

// Binds each command word of the single unit to its handler, its help text and a yes or no mark;
// "yes" stands on resetUc, !shell, hidden and resetEE. Keep kCommandRows equal to the rows: one
// row too many does not compile, while one too few leaves an empty entry at the end.
const CliCmdEntry internalList[kCommandRows] = {
    {doHelp, "help", kHelpCommandHelp, "no", nullptr},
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
