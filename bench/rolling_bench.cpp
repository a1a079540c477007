// H over time against recomputing every window.
//
//   rolling_bench N W [threads] [--recompute]
//
// Times the H of every window of W values of a random walk of N values
// (series_of.h), one a step, on `threads` threads (default: all); with
// --recompute also the library's curve of each window in turn, the way a
// caller without the rolling form would get them, on as many threads, and
// the ratio. Prints seconds, windows a second and peak resident memory.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sys/resource.h>
#endif

#include "analysis.h"
#include "rolling.h"
#include "series_of.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long peak_kib()
{
#ifdef __linux__
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
#else
    return 0;
#endif
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: rolling_bench N W [threads] [--recompute]\n");
        return 2;
    }
    const int n = std::atoi(argv[1]);
    const int w = std::atoi(argv[2]);
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    bool recompute = false;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--recompute") == 0) {
            recompute = true;
        } else {
            threads = static_cast<unsigned>(std::atoi(argv[i]));
        }
    }
    const std::vector<double> x = series_of(n, true);
    std::vector<double> h;
    auto start = std::chrono::steady_clock::now();
    if (rsexp::rolling(x, w, 1, threads, h) != rsexp::Ending::done) return 1;
    const double rolling_s = seconds_since(start);
    std::printf("rolling: N = %d, W = %d, %zu windows, %u threads: %.3f s, %.0f windows/s, peak %ld KiB\n",
                n, w, h.size(), threads, rolling_s, static_cast<double>(h.size()) / rolling_s,
                peak_kib());
    if (!recompute) return 0;
    start = std::chrono::steady_clock::now();
    std::vector<rsexp::Plot> curve;
    double check = 0.0;
    for (std::size_t k = 0; k < h.size(); ++k) {
        const std::vector<double> window(x.begin() + static_cast<std::ptrdiff_t>(k),
                                         x.begin() + static_cast<std::ptrdiff_t>(k) + w);
        rsexp::curve(window, curve, threads);
        check = std::max(check, std::fabs(rsexp::slope(curve) - h[k]));
    }
    const double each_s = seconds_since(start);
    std::printf("each window's curve: %.3f s, %.0f windows/s; rolling is %.0f times faster "
                "(largest difference in H %.2g)\n",
                each_s, static_cast<double>(h.size()) / each_s, each_s / rolling_s, check);
    return 0;
}
