// Readings of /proc for the cost of a process (procstat.h).
#include "procstat.h"

#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace bench {

namespace fs = std::filesystem;

namespace {

std::string taskDir(pid_t pid, pid_t tid) {
    return "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid);
}

}  // namespace

ProcCost taskCost(pid_t pid, pid_t tid) {
    ProcCost c;
    const std::string dir = taskDir(pid, tid);
    // A thread that has already ended has no files left here: the failed streams leave every field
    // at its initial 0.
    std::ifstream sched(dir + "/schedstat");
    sched >> c.cpuNs;
    std::ifstream status(dir + "/status");
    for (std::string line; std::getline(status, line);) {
        std::istringstream w(line);
        std::string key;
        uint64_t n = 0;
        // Lines with a word in second place, such as a name, fail the number read and are skipped.
        if (!(w >> key >> n)) continue;
        if (key == "voluntary_ctxt_switches:") c.voluntary = n;
        if (key == "nonvoluntary_ctxt_switches:") c.involuntary = n;
    }
    return c;
}

std::vector<pid_t> taskIds(pid_t pid) {
    std::vector<pid_t> ids;
    std::error_code ec;
    // With ec given, a pid that has no task directory yields an empty list, not an exception.
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") == std::string::npos)
            ids.push_back(pid_t(std::stol(name)));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

ProcCost procCost(pid_t pid) {
    ProcCost sum;
    // A thread that ends between two readings takes its counts with it, so the later sum can be
    // the smaller one.
    for (pid_t tid : taskIds(pid)) {
        const ProcCost t = taskCost(pid, tid);
        sum.cpuNs += t.cpuNs;
        sum.voluntary += t.voluntary;
        sum.involuntary += t.involuntary;
    }
    return sum;
}

double cpuPct(const ProcCost& a, const ProcCost& b, double secs) {
    // The order is tested first because the unsigned difference would wrap. From 1000000000 to
    // 1500000000 ns in 2 s gives 25.
    return secs > 0 && b.cpuNs >= a.cpuNs ? 100.0 * double(b.cpuNs - a.cpuNs) / 1e9 / secs : 0;
}

double wakeupsPerS(const ProcCost& a, const ProcCost& b, double secs) {
    // Subtracting as doubles lets a fallen sum turn negative, which then reports 0.
    const double n = double(b.voluntary + b.involuntary) - double(a.voluntary + a.involuntary);
    return secs > 0 && n > 0 ? n / secs : 0;
}

int countSleepsOf(pid_t tid) {
    std::ifstream idFile("/sys/kernel/tracing/events/syscalls/sys_enter_clock_nanosleep/id");
    uint64_t id = 0;
    if (!(idFile >> id)) return -1;
    perf_event_attr a{};
    a.type = PERF_TYPE_TRACEPOINT;
    a.size = sizeof a;
    a.config = id;
    // Follows the thread on whichever CPU it runs; the caller owns the descriptor.
    return int(::syscall(SYS_perf_event_open, &a, tid, -1, -1, PERF_FLAG_FD_CLOEXEC));
}

uint64_t sleepsCounted(int fd) {
    uint64_t n = 0;
    // A failed or short read counts as 0, so the -1 of countSleepsOf does too.
    return ::read(fd, &n, sizeof n) == (ssize_t)sizeof n ? n : 0;
}

}  // namespace bench
