// The help listings: the command words and attribute labels of the system,
// the selected slot and, while linked, the hub menu; and the help text of
// one command or attribute.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "session.h"

namespace {

bool listed(const CliCmdEntry& row, int mode) {
    return strcasecmp(row.hidden, mode == 0 ? "no" : "yes") == 0;
}

// The words of a list's rows (up to its end or chain row) that the mode
// lists, five to a line counting on from *count.
void listWords(const CliCmdEntry* list, int mode, int* count) {
    for (const CliCmdEntry* row = list; row->handler; row++) {
        if (!listed(*row, mode)) continue;
        std::printf("%-18s", row->word);
        if (++*count % 5 == 0) std::putchar('\n');
    }
}

bool slotSelected() {
    return tsd_slotId >= 1 && tsd_slotId <= max_num_slots;
}

}  // namespace

void printGenericHelp(char*, int mode) {
    std::puts("Following commands are supported.");
    std::puts("System Commands:");
    int count = 0;
    listWords(internalList, mode, &count);
    const CliCmdEntry* addon = chainedList();
    std::putchar('\n');
    ut_printMenuHelp(&arrCommonAttrCli, mode);
    if (!slotSelected()) return;
    std::printf("\n\nModule Commands: ");
    {
        TableRef t(slotTableAcquire(tsd_slotId));
        if (const AttrCliTable* table = t.get()) ut_printMenuHelp(table, mode);
    }
    if (addon) {
        std::printf("\n\nAddon Commands: ");
        listWords(addon, mode, &count);
        std::putchar('\n');
    }
    std::printf("\n\nuse \"help <command>\" for specific command details.\n");
}

void doHelp(char* line) {
    char* save = nullptr;
    strtok_r(line, kWordSeparators, &save);
    const char* word = strtok_r(nullptr, kWordSeparators, &save);
    if (!word) {
        printGenericHelp(line, 0);
        return;
    }
    if (strtok_r(nullptr, kWordSeparators, &save)) {
        std::puts("Wrong arguments\n\tusage: \t help [<cmd>]");
        return;
    }
    if (const CliCmdEntry* row = findCommand(word)) {
        std::printf("%s:\n%s\n", row->word, row->help && *row->help ? row->help : undefHelp);
        return;
    }
    if (ut_printMenuHelpWithMatch(&arrCommonAttrCli, word) == 0) return;
    if (!slotSelected()) return;
    TableRef t(slotTableAcquire(tsd_slotId));
    if (ut_printMenuHelpWithMatch(t.get(), word) == 0) return;
    std::printf("Help (%s) not supported\n", word);
}

void doHiddenHelp(char* line) {
    printGenericHelp(line, 1);
}
