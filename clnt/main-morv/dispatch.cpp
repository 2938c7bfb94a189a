// The dispatcher: a typed line runs a command of the lists (offered to the
// hub menu first), else goes to the selected hub, then to the server
// through the selected slot's table, then the common table.
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "device/chassis.h"
#include "session.h"

const CliCmdEntry* findCommand(const char* word) {
    if (!word) return nullptr;
    // The chain row's link changes on the housekeeping thread: walk under
    // the lock. The rows themselves are static.
    std::lock_guard<std::recursive_mutex> lock(hubPoolMutex());
    return findCommandRow(internalList, kInternalRows, word);
}

const CliCmdEntry* chainedList() {
    std::lock_guard<std::recursive_mutex> lock(hubPoolMutex());
    for (const CliCmdEntry* row = internalList; row < internalList + kInternalRows; row++)
        if (!row->handler) return row->next;
    return nullptr;
}

bool wholeNumber(const char* word, long* out) {
    if (!word || !*word) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(word, &end, 10);
    if (errno != 0 || end == word || *end) return false;
    *out = v;
    return true;
}

void processCmd(char* line, int slot, UserEntry* login) {
    if (max_num_slots == 0) std::abort();
    if (slot < 0 || slot > max_num_slots) return;
    char copy[kCmdLineSize];
    std::snprintf(copy, sizeof copy, "%s", line);
    char* save = nullptr;
    const char* first = strtok_r(copy, kWordSeparators, &save);
    if (!first) return;
    char word[kCmdLineSize];
    std::snprintf(word, sizeof word, "%s", first);

    if (const CliCmdEntry* row = findCommand(word)) {
        std::snprintf(copy, sizeof copy, "%s", line);
        if (vrn_isAlternativeMenu(copy)) return;
        std::snprintf(copy, sizeof copy, "%s", line);
        row->handler(copy);
        return;
    }
    if (slot != 0) {
        std::snprintf(copy, sizeof copy, "%s", line);
        if (vrn_doQueryModule(copy) == 1) return;
        if (slotView(slot).type != kCardTypeEmpty) {
            TableRef t(slotTableAcquire(slot));
            std::snprintf(copy, sizeof copy, "%s", line);
            if (const AttrCliTable* table = t.get())
                if (processCmdToServer(copy, table->attr, table->count, slot, login, 0) != -1)
                    return;
        }
    }
    std::snprintf(copy, sizeof copy, "%s", line);
    if (processCmdToServer(copy, arrCommonAttrCli.attr, arrCommonAttrCli.count, slot, login, 0) !=
        -1)
        return;
    std::printf("Command (%s) not supported\n", word);
}
