// Command forwarding of the web build: the command core of the craft line
// interface in quiet mode (the reply stays in the line buffer, nothing is
// printed but "Command failed"), and slot commands with the attribute table
// of the card in the slot.
#include <shared_mutex>

#include "clnt/clntcore.h"
#include "httpd.h"

int processCmdToServer(char* line, const AttrCli* rows, int count, int slot, UserEntry* user) {
    return processCmdToServer(line, rows, count, slot, user, 1);
}

int http_processSlotCmd(char* line, SysInfo* info, int slot, UserEntry* user) {
    if (!info || slot < 1 || slot > max_num_slots || !arrAttrCli) return -1;
    std::shared_lock<std::shared_mutex> reading(slotTableGuard(slot));
    const AttrCliTable& t = arrAttrCli[slot - 1];
    return processCmdToServer(line, t.attr, t.count, slot, user);
}
