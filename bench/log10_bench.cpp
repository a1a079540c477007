// Time per call of log10cr, its fast path alone, its slow path alone and the
// C library's log10, on the points of the walk's and the noise's curves of
// 2,000 values (their ratios and their lengths): ns per call is the time per
// iteration over the items processed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "log10.h"
#include "ratios.h"
#include "series_of.h"

namespace {

const std::vector<double>& inputs()
{
    static const std::vector<double> values = [] {
        std::vector<double> v;
        for (const bool walk : {false, true}) {
            std::vector<rsexp::Plot> curve;
            std::vector<double> ratios;
            curve_with_ratios(series_of(2000, walk), curve, ratios);
            v.insert(v.end(), ratios.begin(), ratios.end());
        }
        for (int len = 3; len <= 2000; ++len) v.push_back(len);
        return v;
    }();
    return values;
}

template <class F>
void each(benchmark::State& state, F f)
{
    const std::vector<double>& v = inputs();
    for (auto _ : state) {
        for (const double x : v) benchmark::DoNotOptimize(f(x));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * v.size()));
}

void BM_log10cr(benchmark::State& state) { each(state, [](double x) { return rsexp::log10cr(x); }); }
void BM_fast(benchmark::State& state)
{
    each(state, [](double x) {
        bool decided = false;
        return rsexp::log10_detail::fast(x, decided);
    });
}
void BM_slow(benchmark::State& state) { each(state, [](double x) { return rsexp::log10_detail::slow(x); }); }
void BM_libc_log10(benchmark::State& state) { each(state, [](double x) { return std::log10(x); }); }

}  // namespace

BENCHMARK(BM_log10cr);
BENCHMARK(BM_fast);
BENCHMARK(BM_slow);
BENCHMARK(BM_libc_log10);
BENCHMARK_MAIN();
