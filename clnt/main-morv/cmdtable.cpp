// The command lists of the session: the chassis commands, and the hub menu
// that the chain row links while a hub proxy card is present.
#include "session.h"

// Holds the static rows that findCommand searches and listWords prints: handler, word, help text,
// hidden flag and link. A row marked "yes" is left out of plain help and appears in the listing of
// the hidden command, which shows the "yes" rows alone. The last row has no handler; chainedList
// returns the link of the first such row, so a command placed after it would not be listed. That
// link is read under hubPoolMutex since it changes while the session runs.
CliCmdEntry internalList[kInternalRows] = {
    {doHelp, "help", kHelpCommandHelp, "no", nullptr},
    {doUptime, "uptime", "\tDisplay system uptime", "no", nullptr},
    {doInfo, "info", "\tShow the system information.", "no", nullptr},
    {doLogout, "logout", "\tExit the current session", "no", nullptr},
    {doResetUc, "resetUc", "\tReset uC", "yes", nullptr},
    {doStatus, "status", "\tShow the status of lasers and RF .", "no", nullptr},
    {doAlarm, "alarm", "\tShow alarm status for lasers, RF and system.", "no", nullptr},
    {doShell, "!shell", "\tGo to shell.", "yes", nullptr},
    {doHiddenHelp, "hidden", "\tPrint the hidden commands.", "yes", nullptr},
    {doDownloadStatus, "DownloadStatus", "\tPrint the download status.", "no", nullptr},
    {doSelectSlot, "slot", "\tSelect or show the module slot.", "no", nullptr},
    {doModuleSupport, "ModuleSupport", "\tList the supported modules.", "no", nullptr},
    {doCardType, "CardType", "\tShow the card type.", "yes", nullptr},
    {doWhoami, "whoami", "\tShow the current logged in user.", "no", nullptr},
    {doUserPassword, "UserPassword", kUserPasswordHelp, "no", nullptr},
    {doResetEeprom, "resetEE", "Reset sysinfo database", "yes", nullptr},
    {doFactoryEeprom, "factoryEE", "Set/get local factory EEPROM", "yes", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},  // chain row: the hub menu while linked
};

// Several words, such as help, slot and status, are also in internalList; processCmd offers the
// line to the hub menu before it runs the chassis handler. The closing row of nulls must stay, as
// listWords takes no row count and stops at the first null handler.
CliCmdEntry internalList_addon[kAddonRows] = {
    {vrn_doHelp, "help", kHelpCommandHelp, "no", nullptr},
    {vrn_doSelectHubSlot, "slot", "\tEnter Vorn slot menu or list of Vorn slots", "no", nullptr},
    {vrn_doSelectHub, "Vorn", "\tEnter Vorn menu or all to list all Vorns", "no", nullptr},
    {vrn_doExitHub, "exit", "\tExit Vorn menu", "no", nullptr},
    {vrn_doModuleSupport, "ModuleSupport", "\tList the supported modules.", "no", nullptr},
    {vrn_doHiddenHelp, "hidden", "\tPrint hidden commands.", "yes", nullptr},
    {vrn_doInfo, "info", "\tShow the system information of Vorn chassis and/or slot.", "no",
     nullptr},
    {vrn_doStatus, "status", "\tShow the status of Vorn chassis and/or slot.", "no", nullptr},
    {vrn_doAlarm, "alarm", "\tShow the alarm of Vorn chassis and/or slot.", "no", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
