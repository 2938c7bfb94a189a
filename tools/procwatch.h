// procwatch: watches the processes of the pid registry and, when one of
// them is gone, saves the system log, syncs and ends every process it may
// signal. Nothing is restarted here: the watchdog then resets the board.
#pragma once

#include <cstdint>
#include <cstdio>

inline constexpr int64_t kProcwatchPeriodMs = 60000;
inline constexpr const char* kLogCopyLine = "cp -f /var/log/message /mnt/user2/.";
inline constexpr const char* kSyncLine = "sync;sync";

// What procwatch reaches outside itself; the unit tests' fakes replace it.
struct ProcwatchOps {
    int (*statPath)(const char* path);  // 0 when the path exists, else the errno
    int (*shell)(const char* line);     // "sh -c LINE"; its wait status
    int (*killAll)();                   // every process it may signal
};
extern const ProcwatchOps kProcwatchSystem;

struct Procwatch {
    FILE* registry = nullptr;  // open once it could be opened
    Procwatch() = default;
    Procwatch(const Procwatch&) = delete;
    Procwatch& operator=(const Procwatch&) = delete;
    ~Procwatch();
};

// Deletes the pid registry (a missing one is fine).
void procwatch_begin();

// One check of every registry line; messages on err. The count of lines
// whose process is gone. A registry that cannot be opened is reported and
// tried again at the next check.
int procwatch_check(Procwatch& w, const ProcwatchOps& ops, FILE* err);

// The checks, one per period after the start (steady clock, absolute
// deadlines); rounds < 0: for ever.
void procwatch_loop(Procwatch& w, const ProcwatchOps& ops, FILE* err, long rounds);
