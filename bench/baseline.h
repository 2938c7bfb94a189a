// Every benchmark shows its figure beside a baseline measured in the same
// run: the loop of the benchmark is timed, then the baseline is run as many
// times, and both appear in the output (baseline_ns and x_baseline, the
// ratio of the two).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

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

// Median of the samples (reorders them); 0 for none.
inline double median(std::vector<double>& v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The sample at fraction p of the sorted samples (p = 0.99: the 99th
// percentile); 0 for none.
inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// As runInterleaved, but each pair is timed in microseconds and the medians
// are reported (median_us, baseline_median_us, x_baseline their ratio),
// with the 99th percentiles (p99_us, baseline_p99_us).
// Returns false when a call failed (the state then holds failText).
template <class Work, class Base>
bool runInterleavedMedians(benchmark::State& state, Work&& work, Base&& base,
                           const char* failText) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> workUs, baseUs;
    bool workFirst = true;
    auto timed = [](auto&& fn, std::vector<double>& into) {
        auto t0 = Clock::now();
        bool ok = fn();
        into.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        return ok;
    };
    for (auto _ : state) {
        // The two take turns, the first of each pair changing every time.
        bool ok = workFirst ? timed(work, workUs) && timed(base, baseUs)
                            : timed(base, baseUs) && timed(work, workUs);
        workFirst = !workFirst;
        if (!ok) {
            state.SkipWithError(failText);
            return false;
        }
        state.SetIterationTime(workUs.back() * 1e-6);
    }
    if (state.error_occurred() || workUs.empty()) return false;
    state.counters["p99_us"] = percentile(workUs, 0.99);
    state.counters["baseline_p99_us"] = percentile(baseUs, 0.99);
    double m = median(workUs), b = median(baseUs);
    state.counters["median_us"] = m;
    state.counters["baseline_median_us"] = b;
    state.counters["x_baseline"] = b > 0 ? m / b : 0;
    return true;
}

}  // namespace bench
