// The prompt loop of a session: one typed line at a time, handed to the
// build's dispatcher, until logout, the end of input, a hang-up or the
// idle time-out. The build's profile and the session's shared state.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "clnt/session.h"

char modName[32];
volatile sig_atomic_t running = 1;

namespace {

// fgets of 100 bytes: at most 99 characters a line (the rest is dropped).
constexpr size_t kPromptLineSize = 100;

const SessionProfile* profile = nullptr;

}  // namespace

void setSessionProfile(const SessionProfile* p) {
    profile = p;
}

const SessionProfile* sessionProfile() {
    return profile;
}

const CliCmdEntry* findCommandRow(const CliCmdEntry* list, int rows, const char* word) {
    if (!word) return nullptr;
    const CliCmdEntry* end = list ? list + rows : nullptr;
    for (const CliCmdEntry* row = list; row && (!end || row < end);) {
        if (!row->handler) {
            row = row->next;  // a chain row leads on (unbounded), or the list ends
            end = nullptr;
            continue;
        }
        if (strcasecmp(row->word, word) == 0) return row;
        row++;
    }
    return nullptr;
}

void promptLoop() {
    while (running) {
        if (handlePendingSignal()) break;
        renewIdleAlarm(kIdleSeconds);
        std::fflush(stdout);
        if (profile && profile->printPrompt) profile->printPrompt();
        std::fflush(stdout);
        char line[kPromptLineSize];
        int n = readInputLine(line, sizeof line);
        cancelIdleAlarm();  // no time-out while a command runs
        if (n == -2) continue;
        if (n < 0) break;
        char command[kCmdLineSize];
        std::snprintf(command, sizeof command, "%s", line);
        // The right of each command is that of the account's row now: a
        // deleted account's session ends, a lowered right is lost.
        if (command[std::strspn(command, " \t\r\n")] && !sessionAccountHolds(&loginRecord)) {
            std::printf("The account %s no longer exists: the session ends\n", loginRecord.name);
            std::fflush(stdout);
            break;
        }
        if (profile && profile->processLine) profile->processLine(command);
    }
}
