// The command lists of the session. Commands of this release run their
// handlers; the others answer one plain text when typed.
#include <cstdio>

#include "session.h"

namespace {

constexpr const char* kNotAvailable = "Command not available in this release\n";

void notAvailable(char*) {
    std::fputs(kNotAvailable, stdout);
    std::fflush(stdout);
}

constexpr const char* kHelpHelp =
    "\tPrints the supported commands if no arguments are provided.\n\t use \"help <command>\" "
    "for command specific help message";

}  // namespace

CliCmdEntry internalList[kInternalRows] = {
    {notAvailable, "help", kHelpHelp, "no", nullptr},
    {notAvailable, "uptime", "\tDisplay system uptime", "no", nullptr},
    {notAvailable, "info", "\tShow the system information.", "no", nullptr},
    {doLogout, "logout", "\tExit the current session", "no", nullptr},
    {notAvailable, "resetUc", "\tReset uC", "yes", nullptr},
    {notAvailable, "status", "\tShow the status of lasers and RF .", "no", nullptr},
    {notAvailable, "alarm", "\tShow alarm status for lasers, RF and system.", "no", nullptr},
    {notAvailable, "!shell", "\tGo to shell.", "yes", nullptr},
    {notAvailable, "hidden", "\tPrint the hidden commands.", "yes", nullptr},
    {notAvailable, "DownloadStatus", "\tPrint the download status.", "no", nullptr},
    {notAvailable, "slot", "\tSelect or show the module slot.", "no", nullptr},
    {notAvailable, "ModuleSupport", "\tList the supported modules.", "no", nullptr},
    {notAvailable, "CardType", "\tShow the card type.", "yes", nullptr},
    {doWhoami, "whoami", "\tShow the current logged in user.", "no", nullptr},
    {doUserPassword, "UserPassword",
     "\tManage the user and password.\n\tUserPassword [add/del/password/FactoryReset] [username "
     "permissmion]\n\tadd/del:add or delete user.\n\tpassword:change "
     "password.\n\tpermission:rwa,rw,r(default)\n\tFactoryReset:remove all user, reset admin "
     "password.\n",
     "no", nullptr},
    {notAvailable, "resetEE", "Reset sysinfo database", "yes", nullptr},
    {notAvailable, "factoryEE", "Set/get local factory EEPROM", "yes", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},  // chain row: the hub menu while linked
};

CliCmdEntry internalList_addon[kAddonRows] = {
    {notAvailable, "help", kHelpHelp, "no", nullptr},
    {notAvailable, "slot", "\tEnter Vorn slot menu or list of Vorn slots", "no", nullptr},
    {notAvailable, "Vorn", "\tEnter Vorn menu or all to list all Vorns", "no", nullptr},
    {notAvailable, "exit", "\tExit Vorn menu", "no", nullptr},
    {notAvailable, "ModuleSupport", "\tList the supported modules.", "no", nullptr},
    {notAvailable, "hidden", "\tPrint hidden commands.", "yes", nullptr},
    {notAvailable, "info", "\tShow the system information of Vorn chassis and/or slot.", "no",
     nullptr},
    {notAvailable, "status", "\tShow the status of Vorn chassis and/or slot.", "no", nullptr},
    {notAvailable, "alarm", "\tShow the alarm of Vorn chassis and/or slot.", "no", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
