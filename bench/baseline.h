// Every benchmark shows its figure beside a baseline measured in the same
// run: the loop of the benchmark is timed, then the baseline is run as many
// times, and both appear in the output (baseline_ns and x_baseline, the
// ratio of the two).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <utility>

namespace bench {

// Mean nanoseconds of one call of fn over n calls.
template <class Fn>
double meanNs(int64_t n, Fn&& fn) {
    auto t0 = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < n; ++i) fn();
    auto t1 = std::chrono::steady_clock::now();
    return n > 0 ? std::chrono::duration<double, std::nano>(t1 - t0).count() / n : 0;
}

// Runs work in the benchmark's loop, then the baseline, and reports both.
// Either returns false to stop with an error.
template <class Work, class Base>
void runBeside(benchmark::State& state, Work&& work, Base&& base, const char* baseName) {
    bool ok = true;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!work()) {
            state.SkipWithError("the measured call failed");
            ok = false;
            break;
        }
    }
    auto t1 = std::chrono::steady_clock::now();
    if (!ok) return;
    int64_t n = state.iterations();
    double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / (double)n;
    bool baseOk = true;
    double baseNs = meanNs(n, [&] { baseOk = base() && baseOk; });
    if (!baseOk) {
        state.SkipWithError("the baseline failed");
        return;
    }
    state.counters["baseline_ns"] = baseNs;
    state.counters["x_baseline"] = baseNs > 0 ? ns / baseNs : 0;
    state.SetLabel(std::string("baseline: ") + baseName);
}

// For calls that wait on other processes: the call and the baseline take
// turns in every iteration, so both meet the same scheduling; the time of
// the call alone is the benchmark's time (register with UseManualTime()).
template <class Work, class Base>
void runInterleaved(benchmark::State& state, Work&& work, Base&& base, const char* baseName) {
    using Clock = std::chrono::steady_clock;
    double workTotal = 0, baseTotal = 0;
    bool workFirst = true;
    auto timed = [](auto&& fn, double& total) {
        auto t0 = Clock::now();
        bool ok = fn();
        double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        total += ns;
        return std::make_pair(ok, ns);
    };
    for (auto _ : state) {
        // Which goes first changes every time: the first after a pause
        // pays for waking the processors.
        std::pair<bool, double> w, b;
        if (workFirst) {
            w = timed(work, workTotal);
            b = timed(base, baseTotal);
        } else {
            b = timed(base, baseTotal);
            w = timed(work, workTotal);
        }
        workFirst = !workFirst;
        if (!w.first || !b.first) {
            state.SkipWithError("the measured call or the baseline failed");
            break;
        }
        state.SetIterationTime(w.second * 1e-9);
    }
    if (state.error_occurred() || state.iterations() == 0) return;
    double baseNs = baseTotal / (double)state.iterations();
    state.counters["baseline_ns"] = baseNs;
    state.counters["x_baseline"] = baseTotal > 0 ? workTotal / baseTotal : 0;
    state.SetLabel(std::string("baseline: ") + baseName);
}

}  // namespace bench
