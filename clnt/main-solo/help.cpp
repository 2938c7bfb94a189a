// The help listings of the single unit: the command words and the
// attribute labels, and the help text of one command or attribute.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "solo.h"

namespace solo {

namespace {

constexpr const char* kSeparators = "\t \n\r";

// Five words a line.
void listWord(const char* word, int* count) {
    std::printf("%-18s", word);
    if (++*count % 5 == 0) std::putchar('\n');
}

}  // namespace

// Mode 0 lists what is shown (hidden "no", attributes not hidden), mode 1
// what is hidden.
void printGenericHelp(char*, int mode) {
    std::puts("Following commands are supported.");
    std::puts(mode == 0 ? "Common Commands:" : "Generic Commands:");
    int count = 0;
    for (const CliCmdEntry& row : internalList)
        if (strcasecmp(row.hidden, mode == 0 ? "yes" : "no") != 0) listWord(row.word, &count);
    std::puts("\n\nSpecific Commands:");
    count = 0;
    for (int i = 0; i < numParsed && i < kMaxAttrs; i++)
        if ((arrAttrCli.attr[i].hidden != 0) == (mode != 0))
            listWord(arrAttrCli.attr[i].baseLabel, &count);
    std::puts("\nuse \"help <command>\" for specific command details.");
}

void doHiddenHelp(char* line) {
    printGenericHelp(line, 1);
}

void doHelp(char* line) {
    char* save = nullptr;
    strtok_r(line, kSeparators, &save);
    const char* word = strtok_r(nullptr, kSeparators, &save);
    if (!word) {
        printGenericHelp(line, 0);
        return;
    }
    if (strtok_r(nullptr, kSeparators, &save)) {
        std::puts("Wrong arguments\n\tusage: \t help [<cmd>]");
        return;
    }
    if (const CliCmdEntry* row = findCommandRow(internalList, kCommandRows, word)) {
        std::printf("%s:\n%s\n", row->word, row->help);
        return;
    }
    for (int i = 0; i < numParsed && i < kMaxAttrs; i++) {
        const AttrCli& a = arrAttrCli.attr[i];
        if (strcasecmp(a.baseLabel, word) != 0) continue;
        std::printf("%s:\n%s\n", a.baseLabel, a.help ? a.help : "");
        return;
    }
}

}  // namespace solo
