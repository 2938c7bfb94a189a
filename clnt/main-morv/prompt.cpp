// The prompt loop: one typed line at a time until logout, the end of
// input, a hang-up or the idle time-out.
#include <cstdio>

#include "session.h"

namespace {

constexpr size_t kPromptLineSize = 100;

}  // namespace

void promptLoop() {
    while (running) {
        if (handlePendingSignal()) break;
        renewIdleAlarm(kIdleSeconds);
        std::fflush(stdout);
        std::printf("%s[slot-%d] >", promptName, tsd_slotId);
        vrn_print_prompt_addon();
        std::fflush(stdout);
        char line[kPromptLineSize];
        int n = readInputLine(line, sizeof line);
        cancelIdleAlarm();  // no time-out while a command runs
        if (n == -2) continue;
        if (n < 0) break;
        char command[kCmdLineSize];
        std::snprintf(command, sizeof command, "%s", line);
        processCmd(command, tsd_slotId, &loginRecord);
    }
}
