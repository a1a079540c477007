// Time per window of the curve computation, one thread and all of them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "analysis.h"

namespace {

std::vector<double> white_noise(int n)
{
    std::mt19937_64 gen(42);
    std::normal_distribution<double> normal;
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v) x = normal(gen);
    return v;
}

void curve_time(benchmark::State& state)
{
    const auto n = static_cast<int>(state.range(0));
    const auto threads = state.range(1) == 0 ? std::max(1u, std::thread::hardware_concurrency())
                                             : static_cast<unsigned>(state.range(1));
    const std::vector<double> series = white_noise(n);
    std::vector<rsexp::Plot> out;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        rsexp::curve(series, out, threads);
        benchmark::DoNotOptimize(out.data());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const auto windows = static_cast<double>(rsexp::window_count(n));
    state.counters["threads"] = threads;
    // Wall time per window, all threads together.
    state.counters["ns_per_window"] =
        seconds * 1e9 / (windows * static_cast<double>(state.iterations()));
}

}  // namespace

// Second argument: thread count, 0 for all hardware threads.
BENCHMARK(curve_time)
    ->Args({2000, 1})
    ->Args({2000, 0})
    ->Args({20000, 1})
    ->Args({20000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
