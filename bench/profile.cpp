// Where a window's time goes, per kernel, on one thread.
//
//   profile [N ...]        (default: 1000 40000 1000000)
//
// For each N, series (white noise, random walk) and kernel, best of a few
// rounds taken in turns:
//   sweep  Sweep::run over the groups of starts alone, in this thread: the
//          kernel's arithmetic and hull upkeep, with no threads, blocks,
//          tree or set-up;
//   curve  the library's curve on one worker thread: the sweep plus setting
//          a curve up (the scaled copy, 1/len, buffers, the tree's room, the
//          thread), adding blocks and chunks up, and the log10 of each point;
//   setup  curve minus sweep, per window.
// At N = 1,000,000 both run on a slice: the first 8 groups of starts, through
// the library's part() for the chunks that hold them, so a run takes seconds
// rather than minutes; a start's windows cost the same wherever it lies.
// Cycles are estimated from the clock that a chain of dependent integer
// additions shows (one a cycle), measured here, so turbo and the machine's
// real clock are both in it. Also printed: what the square roots alone cost
// a window with 512-bit vectors, the least any kernel must spend.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// GCC 12's AVX-512 intrinsics start from a register left undefined on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

#include "analysis.h"
#include "chunks.h"
#include "series_of.h"
#include "share.h"
#include "sweep.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Cycles a nanosecond: a chain of dependent additions, one a cycle.
double ghz()
{
    std::uint64_t x = 0;
    constexpr std::uint64_t steps = 400000000;
    const auto start = Clock::now();
    for (std::uint64_t i = 0; i < steps; ++i) {
#if defined(__GNUC__) || defined(__clang__)
        asm volatile("add $1, %0" : "+r"(x));
#else
        x += 1;
#endif
    }
    const double s = seconds_since(start);
    return static_cast<double>(x) / s / 1e9;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Nanoseconds a square root, eight at a time, independent of one another.
__attribute__((target("avx512f"))) double sqrt_ns()
{
    alignas(64) double v[1024];
    for (int i = 0; i < 1024; ++i) v[i] = 1.0 + i;
    constexpr int rounds = 200000;
    __m512d acc = _mm512_setzero_pd();
    const auto start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < 1024; i += 8) acc = _mm512_add_pd(acc, _mm512_sqrt_pd(_mm512_load_pd(v + i)));
        asm volatile("" : "+v"(acc));
    }
    const double s = seconds_since(start);
    alignas(64) double out[8];
    _mm512_store_pd(out, acc);
    if (out[0] < 0) std::puts("");
    return s * 1e9 / (1024.0 * rounds);
}
#endif

struct Case {
    int n;
    bool walk;
    rsexp::Kernel kernel;
    int groups;  // 0: every group; else a slice of the first ones
};

std::uint64_t slice_windows(int n, int starts)
{
    std::uint64_t w = 0;
    for (int j = 0; j < starts && j < n - 2; ++j) w += static_cast<std::uint64_t>(n - j - 2);
    return w;
}

// The sweep alone over the case's groups.
double time_sweep(const Case& c, const std::vector<double>& x)
{
    const int n = c.n;
    std::vector<double> inv(x.size() + 1), r(x.size() + 1), s(x.size() + 1);
    for (int len = 1; len <= n; ++len) inv[static_cast<std::size_t>(len)] = 1.0 / len;
    rsexp::Sweep sweep(x.size(), c.kernel);
    const int last = c.groups == 0 ? n - 2 : std::min(n - 2, c.groups * rsexp::Sweep::group);
    const auto start = Clock::now();
    for (int first = 0; first < last; first += rsexp::Sweep::group) {
        const int count = std::min(rsexp::Sweep::group, last - first);
        sweep.run(x.data(), n, first, count, inv.data(), r.data(), s.data());
    }
    return seconds_since(start);
}

// The library on one thread: the whole curve, or the chunks of the slice.
double time_curve(const Case& c, const std::vector<double>& x)
{
    const auto start = Clock::now();
    if (c.groups == 0) {
        std::vector<rsexp::Plot> out;
        rsexp::curve(std::span<const double>(x), out, 1, rsexp::Stop{}, {}, c.kernel);
    } else {
        const int chunks = c.groups / rsexp::chunk_blocks(c.n);
        std::vector<rsexp::Sums> nodes;
        rsexp::part(x, 0, chunks, 1, nodes, rsexp::Stop{}, {}, c.kernel);
    }
    return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {1000, 40000, 1000000};
    const double clock = ghz();
    std::printf("clock: %.2f GHz (dependent additions)\n", clock);
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (rsexp::supported(rsexp::Kernel::avx512)) {
        const double ns = sqrt_ns();
        std::printf("square roots alone, 8 at a time: %.3f ns, %.2f cycles a window\n", ns, ns * clock);
    }
#endif
    std::printf("%9s %6s %7s %10s %10s %10s %8s %8s\n", "N", "series", "kernel", "windows",
                "sweep ns", "curve ns", "setup ns", "cycles");
    for (const int n : sizes) {
        for (const bool walk : {false, true}) {
            const std::vector<double> x = series_of(n, walk);
            for (const rsexp::Kernel k : rsexp::all_kernels) {
                if (!rsexp::supported(k)) continue;
                // A slice of 8 groups of starts where a whole curve would take minutes.
                const int groups = n > 200000 ? 8 : 0;
                const Case c{n, walk, k, groups};
                const double windows = static_cast<double>(
                    groups == 0 ? rsexp::window_count(n)
                                : slice_windows(n, groups * rsexp::Sweep::group));
                // Enough rounds for a tenth of a second at least, best taken.
                const int rounds = std::max(3, static_cast<int>(2e8 / windows));
                double sweep = 1e300, curve = 1e300;
                for (int r = 0; r < rounds; ++r) {
                    sweep = std::min(sweep, time_sweep(c, x));
                    curve = std::min(curve, time_curve(c, x));
                }
                const double sweep_ns = sweep * 1e9 / windows;
                const double curve_ns = curve * 1e9 / windows;
                std::printf("%9d %6s %7s %10.4g %10.3f %10.3f %8.3f %8.2f\n", n,
                            walk ? "walk" : "noise", rsexp::kernel_name(k), windows, sweep_ns,
                            curve_ns, curve_ns - sweep_ns, curve_ns * clock);
            }
        }
    }
    return 0;
}
