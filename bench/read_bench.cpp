// Reading speed: 10^7 numbers in the shapes a series file has, read from
// memory by scan() and from a file by read_series(). Figures in MB/s of text.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "series.h"

namespace {

constexpr int count = 10'000'000;

enum Shape { integers, six_digits, seventeen_digits };

// A fixed generator state, so every run reads the same text.
const std::string& text(Shape shape)
{
    static std::string texts[3];
    std::string& t = texts[shape];
    if (t.empty()) {
        std::mt19937_64 rng(20240601);
        std::normal_distribution<double> normal(100.0, 15.0);
        const char* format = shape == integers ? "%.0f\n" : shape == six_digits ? "%.6g\n" : "%.17g\n";
        char buf[40];
        t.reserve(static_cast<std::size_t>(count) * (shape == seventeen_digits ? 20 : 8));
        for (int i = 0; i < count; ++i) {
            const int len = std::snprintf(buf, sizeof buf, format, normal(rng));
            t.append(buf, static_cast<std::size_t>(len));
        }
    }
    return t;
}

void finish(benchmark::State& state, const std::string& t, std::size_t values)
{
    if (values != static_cast<std::size_t>(count)) state.SkipWithError("wrong number of values");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(t.size()));
    state.counters["MB"] = static_cast<double>(t.size()) / 1e6;
}

void scan_text(benchmark::State& state)
{
    const std::string& t = text(static_cast<Shape>(state.range(0)));
    std::size_t values = 0;
    for (auto _ : state) {
        const std::vector<double> v = rsexp::scan(t);
        values = v.size();
        benchmark::DoNotOptimize(v.data());
    }
    finish(state, t, values);
}
BENCHMARK(scan_text)->Arg(integers)->Arg(six_digits)->Arg(seventeen_digits)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole path of the program: blocks from a file (in the page cache).
void read_file(benchmark::State& state)
{
    const std::string& t = text(static_cast<Shape>(state.range(0)));
    std::FILE* file = std::tmpfile();
    if (file == nullptr || std::fwrite(t.data(), 1, t.size(), file) != t.size()) {
        state.SkipWithError("cannot write a scratch file");
        return;
    }
    std::size_t values = 0;
    for (auto _ : state) {
        std::rewind(file);
        std::vector<double> v;
        if (rsexp::read_series(file, v) != rsexp::ReadResult::ok) state.SkipWithError("read failed");
        values = v.size();
        benchmark::DoNotOptimize(v.data());
    }
    std::fclose(file);
    finish(state, t, values);
}
BENCHMARK(read_file)->Arg(six_digits)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
