// The dispatcher: a typed line runs a command of the lists, else goes to
// the server through the selected slot's table, then the common table.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/chassis.h"
#include "session.h"

namespace {

constexpr const char* kSeparators = "\t \n\r";

const CliCmdEntry* findCommand(const char* word) {
    for (const CliCmdEntry* row = internalList; row;) {
        if (!row->handler) {
            row = row->next;  // the chain row leads on, or the list ends
            continue;
        }
        if (strcasecmp(row->word, word) == 0) return row;
        row++;
    }
    return nullptr;
}

}  // namespace

void processCmd(char* line, int slot, UserEntry* login) {
    if (max_num_slots == 0) std::abort();
    if (slot < 0 || slot > max_num_slots) return;
    char copy[kCmdLineSize];
    std::snprintf(copy, sizeof copy, "%s", line);
    char* save = nullptr;
    const char* first = strtok_r(copy, kSeparators, &save);
    if (!first) return;
    char word[kCmdLineSize];
    std::snprintf(word, sizeof word, "%s", first);

    if (const CliCmdEntry* row = findCommand(word)) {
        std::snprintf(copy, sizeof copy, "%s", line);
        row->handler(copy);
        return;
    }
    if (slot != 0 && be32(clnt_sysinfo.slot[slot - 1].cardType) != kCardTypeEmpty) {
        AttrCliTable& t = arrAttrCli[slot - 1];
        std::snprintf(copy, sizeof copy, "%s", line);
        if (processCmdToServer(copy, t.attr, t.count, slot, login, 0) != -1) return;
    }
    std::snprintf(copy, sizeof copy, "%s", line);
    if (processCmdToServer(copy, arrCommonAttrCli.attr, arrCommonAttrCli.count, slot, login, 0) !=
        -1)
        return;
    std::printf("Command (%s) not supported\n", word);
}
