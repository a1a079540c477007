// Time per window of the curve computation, one thread and all of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "analysis.h"
#include "series_of.h"

namespace {

void curve_time(benchmark::State& state)
{
    const auto kernel = static_cast<rsexp::Kernel>(state.range(3));
    if (!rsexp::supported(kernel)) {
        state.SkipWithError("this processor lacks the kernel");
        return;
    }
    const auto n = static_cast<int>(state.range(0));
    const auto threads = state.range(1) == 0 ? std::max(1u, std::thread::hardware_concurrency())
                                             : static_cast<unsigned>(state.range(1));
    const std::vector<double> series = series_of(n, state.range(2) != 0);
    std::vector<rsexp::Plot> out;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        rsexp::curve(series, out, threads, {}, kernel);
        benchmark::DoNotOptimize(out.data());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const auto windows = static_cast<double>(rsexp::window_count(n));
    state.counters["threads"] = threads;
    state.SetLabel(rsexp::kernel_name(kernel));
    // Wall time per window, all threads together.
    state.counters["ns_per_window"] =
        seconds * 1e9 / (windows * static_cast<double>(state.iterations()));
}

}  // namespace

// Arguments: N; thread count, 0 for all hardware threads; 0 for white noise,
// 1 for a random walk; the kernel (0 SSE2, 1 AVX2, 2 AVX-512; one the
// processor lacks is reported as an error). The kernels are the innermost
// argument, so each series is timed with every kernel in turn.
BENCHMARK(curve_time)
    ->ArgsProduct({{1000, 2000, 20000, 40000}, {1, 0}, {0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    // With --benchmark_repetitions, the best run too: on a shared machine the
    // fastest run is the one least disturbed by other work.
    ->ComputeStatistics("min", [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
    });

BENCHMARK_MAIN();
