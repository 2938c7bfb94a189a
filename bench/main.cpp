// Entry of zelv_bench: the benchmarks are registered by the other files.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
