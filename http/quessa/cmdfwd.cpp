// Command forwarding of the web build: the command core of the craft line
// interface, the reply left in the line buffer (nothing is printed but
// "Command failed"), and slot commands with the attribute table of the card
// in the slot.
#include <cstdio>
#include <shared_mutex>

#include "clnt/clntcore.h"
#include "httpd.h"

int processCmdToServer(char* line, const AttrCli* rows, int count, int slot, UserEntry* user) {
    char reply[kCmdLineSize];
    const ForwardOutcome outcome = forwardCommand(line, rows, count, slot, user, reply);
    if (outcome != ForwardOutcome::Handled) return forwardNotHandled(outcome);
    std::snprintf(line, kCmdLineSize, "%s", reply);
    return 0;
}

int http_processSlotCmd(char* line, SysInfo* info, int slot, UserEntry* user) {
    if (!info || slot < 1 || slot > max_num_slots || !arrAttrCli) return -1;
    std::shared_lock<std::shared_mutex> reading(slotTableGuard(slot));
    const AttrCliTable& t = arrAttrCli[slot - 1];
    return processCmdToServer(line, t.attr, t.count, slot, user);
}
