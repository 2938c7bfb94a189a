// The dispatcher of the single unit: a typed line runs one of the 13
// commands, else goes to the server through the unit's table.
#include <cstdio>
#include <cstring>

#include "solo.h"

namespace solo {

namespace {

constexpr const char* kSeparators = "\t \n\r";
// Typed commands go to the system level of the unit.
constexpr int kTypedSlot = 0;

}  // namespace

int processCmdToServer(char* line, const AttrCli* table, int rows, int slot,
                       const UserEntry* login) {
    char reply[kCmdLineSize];
    const ForwardOutcome outcome = forwardCommand(line, table, rows, slot, login, reply);
    if (outcome != ForwardOutcome::Handled) return forwardNotHandled(outcome);
    putsSafe(reply);
    return 0;
}

void processCmd(char* line, const UserEntry* login) {
    char copy[kCmdLineSize];
    std::snprintf(copy, sizeof copy, "%s", line);
    char* save = nullptr;
    const char* first = strtok_r(copy, kSeparators, &save);
    if (!first) return;
    char word[kCmdLineSize];
    std::snprintf(word, sizeof word, "%s", first);

    if (const CliCmdEntry* row = findCommandRow(internalList, kCommandRows, word)) {
        std::snprintf(copy, sizeof copy, "%s", line);
        row->handler(copy);
        return;
    }
    std::snprintf(copy, sizeof copy, "%s", line);
    if (processCmdToServer(copy, arrAttrCli.attr, numParsed, kTypedSlot, login) == -1)
        std::printf("Command (%s) not supported\n", word);
}

}  // namespace solo
