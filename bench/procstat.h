// What a running process or one of its threads has cost so far, read from
// /proc: CPU time (schedstat, nanoseconds) and context switches (status),
// so that two readings around a window give CPU % and wake-ups per second.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace bench {

struct ProcCost {
    uint64_t cpuNs = 0;
    uint64_t voluntary = 0;    // the task slept (a wait ended)
    uint64_t involuntary = 0;  // the task was preempted
};

// One thread (tid of pid).
ProcCost taskCost(pid_t pid, pid_t tid);
// All threads of pid; threads that ended before the reading are not in it.
ProcCost procCost(pid_t pid);
// The thread ids of pid in the order they were made (ascending).
std::vector<pid_t> taskIds(pid_t pid);

// Percent of one core and wake-ups (both kinds of switches) per second
// between two readings secs apart.
double cpuPct(const ProcCost& a, const ProcCost& b, double secs);
double wakeupsPerS(const ProcCost& a, const ProcCost& b, double secs);

// Counts the calls of clock_nanosleep by one thread from now on (a
// tracepoint of the kernel, through perf_event_open): a loop that sleeps
// once a pass is counted pass by pass. -1 when tracing is not available.
int countSleepsOf(pid_t tid);
// The count so far of such a counter.
uint64_t sleepsCounted(int fd);

}  // namespace bench
