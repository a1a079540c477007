// How log10cr's two paths are used, and the hardest inputs among the window
// lengths:
//   log10_cases curves N...    the benchmark series' curves (noise and walk
//                              of N values): how many of their log10 calls
//                              take the slow path
//   log10_cases lengths A B    the integers in [A, B) whose log10 lies nearest
//                              to a midpoint between two doubles, by the
//                              113-bit reference, nearest first; each one the
//                              slow path decides is checked against it too
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "log10.h"
#include "ratios.h"
#include "reference.h"
#include "series_of.h"

namespace {

bool slow(double x)
{
    bool decided = false;
    rsexp::log10_detail::fast(x, decided);
    return !decided;
}

int curves(int argc, char** argv)
{
    std::printf("%-8s %9s %12s %12s\n", "series", "N", "x slow", "y slow");
    for (int a = 2; a < argc; ++a) {
        const int n = std::atoi(argv[a]);
        for (const bool walk : {false, true}) {
            std::vector<rsexp::Plot> curve;
            std::vector<double> ratios;
            if (!curve_with_ratios(series_of(n, walk), curve, ratios)) return 1;
            long xs = 0, ys = 0;
            for (int len = 3; len <= n; ++len) xs += slow(len) ? 1 : 0;
            for (const double r : ratios) ys += slow(r) ? 1 : 0;
            std::printf("%-8s %9d %5ld of %-5zu %5ld of %-5zu\n", walk ? "walk" : "noise", n, xs,
                        ratios.size(), ys, ratios.size());
        }
    }
    return 0;
}

// Distance of log10 x from the nearest midpoint, in ulps of the result.
double to_midpoint(double x)
{
    const double y = rsexp::log10cr(x);
    const reference::quad ref = reference::qlog10(x);
    const double up = std::nextafter(y, INFINITY), down = std::nextafter(y, -INFINITY);
    const reference::quad mid = ref > y ? (reference::quad(y) + up) / 2 : (reference::quad(y) + down) / 2;
    const reference::quad d = ref > mid ? ref - mid : mid - ref;
    return static_cast<double>(d / reference::quad(up - y));
}

int lengths(char** argv)
{
    const long from = std::atol(argv[2]), to = std::atol(argv[3]);
    std::vector<std::pair<double, long>> best;
    long undecided = 0, wrong = 0;
    for (long n = from; n < to; ++n) {
        const auto x = static_cast<double>(n);
        if (!slow(x)) continue;  // then it is at least 2^-19 ulp from a midpoint
        ++undecided;
        if (reference::rounded_log10(x, rsexp::log10cr(x)) != 1) ++wrong;
        best.emplace_back(to_midpoint(x), n);
        std::sort(best.begin(), best.end());
        if (best.size() > 12) best.pop_back();
    }
    std::printf("%ld of %ld lengths take the slow path, %ld of them not rounded correctly by the "
                "reference; the nearest to a midpoint:\n",
                undecided, to - from, wrong);
    for (const auto& [d, n] : best)
        std::printf("%12ld  %a  2^%.1f ulp\n", n, rsexp::log10cr(static_cast<double>(n)), std::log2(d));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "curves" && argc > 2) return curves(argc, argv);
    if (mode == "lengths" && argc == 4) return lengths(argv);
    std::fputs("usage: log10_cases curves N... | log10_cases lengths FROM TO\n", stderr);
    return 2;
}
