// Command forwarding of the web build: the command core of the craft line
// interface, the reply left in the line buffer (nothing is printed but
// "Command failed"), and slot commands with the attribute table of the card
// in the slot.
#include <cstdio>
#include <memory>

#include "clnt/clntcore.h"
#include "httpd.h"
#include "pagewriters.h"

int processCmdToServer(char* line, const AttrCli* rows, int count, int slot, UserEntry* user) {
    char reply[kCmdLineSize];
    const ForwardOutcome outcome = forwardCommand(line, rows, count, slot, user, reply);
    if (outcome != ForwardOutcome::Handled) return forwardNotHandled(outcome);
    std::snprintf(line, kCmdLineSize, "%s", reply);
    return 0;
}

int http_processSlotCmd(char* line, SysInfo* info, int slot, UserEntry* user) {
    if (!info || slot < 1 || slot > max_num_slots || !arrAttrCli) return -1;
    // The table is copied under the slot's shared guard, and the round trip
    // to the server works on the copy: the slot monitor never waits for it.
    const std::unique_ptr<AttrCliTable> t = http_slotTableCopy(slot);
    return processCmdToServer(line, t->attr, t->count, slot, user);
}
