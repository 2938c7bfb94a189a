// What a whole chassis costs while nobody asks anything: a virtual chassis
// of the launcher (VORN with ten cards, Ondessa with three; in namespaces
// of its own when run as root) is started, and
// over one window (one lc-morv supervision period) the CPU time and the
// wake-ups (voluntary and involuntary context switches of every thread) of
// each of its programs are read from /proc. Beside it, over the very same
// window, a process of bare sleep loops of the specified periods: the
// floor that the periods alone cost.
//
// Counters: <program>_cpu_pct (of one core) and <program>_wakeups_per_s,
// chassis_cpu_pct and chassis_wakeups_per_s, baseline_cpu_pct and
// baseline_wakeups_per_s.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "procstat.h"
#include "rootq.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWindowMs = 10000;  // lc-morv's supervision period
constexpr int kSettleMs = 2000;   // after "chassis up.": the last start-up work ends

struct IdleCase {
    const char* type;
    std::vector<std::string> cards;
    // The periods the chassis' programs wake at, for the floor.
    std::vector<int> periodsMs;
};

const IdleCase kVornIdle{"VORN",
                         {"1=VR-PIN", "2=VA-EDFA17", "3=VR-PIN", "4=VA-EDFA17", "5=VR-PIN",
                          "6=VA-EDFA17", "7=VR-PIN", "8=VA-EDFA17", "9=VR-PIN", "10=VA-EDFA17"},
                         // gateway loop, tick, polling; server watchdog; slot monitor; lc-morv
                         {1, 10, 200, 1000, 5000, 10000}};
const IdleCase kOndessaIdle{"Ondessa",
                            {"1=OR-PIN", "2=OR-PIN", "3=OR-PIN"},
                            // server watchdog; slot monitor; lc-morv
                            {1000, 5000, 10000}};

// A child whose threads sleep to absolute deadlines of the periods.
pid_t sleepLoops(const std::vector<int>& periodsMs) {
    pid_t p = ::fork();
    if (p != 0) return p;
    auto loop = [](int ms) {
        timespec next;
        ::clock_gettime(CLOCK_MONOTONIC, &next);
        for (;;) {
            next.tv_nsec += long(ms % 1000) * 1000000L;
            next.tv_sec += ms / 1000;
            if (next.tv_nsec >= 1000000000L) {
                next.tv_nsec -= 1000000000L;
                ++next.tv_sec;
            }
            ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
    };
    std::vector<std::thread> threads;
    for (size_t i = 1; i < periodsMs.size(); ++i) threads.emplace_back(loop, periodsMs[i]);
    loop(periodsMs.front());
    ::_exit(0);
}

// The processes that run under the root (ZELV_ROOT=root in their
// environment), by their names, found from outside the chassis'
// namespaces.
std::vector<std::pair<std::string, pid_t>> programsUnder(const std::string& root) {
    std::vector<std::pair<std::string, pid_t>> found;
    const std::string mark = "ZELV_ROOT=" + root;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string env = bench::slurp("/proc/" + pid + "/environ");
        bool under = false;
        for (size_t at = 0; at < env.size() && !under; at = env.find('\0', at) + 1) {
            under = env.compare(at, mark.size() + 1, mark + '\0') == 0;
            if (env.find('\0', at) == std::string::npos) break;
        }
        if (!under) continue;
        std::string comm = bench::slurp("/proc/" + pid + "/comm");
        while (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm != "chassis") found.emplace_back(comm, pid_t(std::stol(pid)));
    }
    return found;
}

void chassisIdle(benchmark::State& state, const IdleCase& c) {
    std::string tmpl = std::string(ZELV_BUILD_DIR) + "/bench-idle-XXXXXX";
    if (!::mkdtemp(tmpl.data())) {
        state.SkipWithError("mkdtemp");
        return;
    }
    const std::string root = tmpl, out = root + "/launcher.out";
    std::vector<std::string> args{std::string(ZELV_BUILD_DIR) + "/sim/launch/chassis",
                                  "start",
                                  "--type",
                                  c.type,
                                  "--root",
                                  root};
    for (const auto& card : c.cards) args.insert(args.end(), {"--card", card});
    pid_t launcher = bench::spawnUnder(args, "", out);
    const bool up =
        launcher > 0 &&
        bench::pollUntil([&] { return bench::slurp(out).find("chassis up.") != std::string::npos; },
                         60000);
    // In namespaces of its own, the chassis shares no fixed key or name with
    // other benchmarks' programs.
    const auto programs = programsUnder(root);
    pid_t base = up ? sleepLoops(c.periodsMs) : -1;
    if (!up || programs.empty() || base <= 0) {
        state.SkipWithError("the chassis did not come up (see launcher.out in the root)");
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
        for (auto _ : state) {
            std::vector<bench::ProcCost> before, after;
            for (const auto& p : programs) before.push_back(bench::procCost(p.second));
            const bench::ProcCost b0 = bench::procCost(base);
            const auto t0 = Clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(kWindowMs));  // the window
            const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
            for (const auto& p : programs) after.push_back(bench::procCost(p.second));
            const bench::ProcCost b1 = bench::procCost(base);
            double cpu = 0, wakeups = 0;
            for (size_t i = 0; i < programs.size(); ++i) {
                const double pc = bench::cpuPct(before[i], after[i], secs);
                const double wk = bench::wakeupsPerS(before[i], after[i], secs);
                state.counters[programs[i].first + "_cpu_pct"] = pc;
                state.counters[programs[i].first + "_wakeups_per_s"] = wk;
                cpu += pc;
                wakeups += wk;
            }
            state.counters["chassis_cpu_pct"] = cpu;
            state.counters["chassis_wakeups_per_s"] = wakeups;
            state.counters["baseline_cpu_pct"] = bench::cpuPct(b0, b1, secs);
            state.counters["baseline_wakeups_per_s"] = bench::wakeupsPerS(b0, b1, secs);
            state.SetIterationTime(secs);
        }
        state.SetLabel("baseline: bare absolute sleep loops of the specified periods");
    }
    if (base > 0) bench::stopChild(base);
    bench::stopChild(launcher);  // the launcher stops its chassis
    std::error_code ec;
    fs::remove_all(root, ec);
}

void BM_ChassisIdleVorn(benchmark::State& state) {
    chassisIdle(state, kVornIdle);
}
BENCHMARK(BM_ChassisIdleVorn)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ChassisIdleOndessa(benchmark::State& state) {
    chassisIdle(state, kOndessaIdle);
}
BENCHMARK(BM_ChassisIdleOndessa)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
