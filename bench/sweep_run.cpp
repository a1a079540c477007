// Runs every group of starts of the sweep once, in this thread, with one
// kernel: for instruction counts (cachegrind, bench/count_instructions.py),
// where threads and timing would only add noise.
//
//   sweep_run N walk|noise sse2|avx2|avx512|neon
//
// The series is the curve benchmark's (series_of.h). Prints the number
// of windows and a checksum of the per-length sums.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "series_of.h"
#include "sweep.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: sweep_run N walk|noise sse2|avx2|avx512|neon\n");
        return 2;
    }
    const int n = std::atoi(argv[1]);
    const bool walk = std::string(argv[2]) == "walk";
    const std::string name = argv[3];
    const rsexp::Kernel* kernel = nullptr;
    for (const rsexp::Kernel& k : rsexp::all_kernels) {
        if (name == rsexp::kernel_name(k)) kernel = &k;
    }
    if (n < 4 || kernel == nullptr || !rsexp::supported(*kernel)) {
        std::fprintf(stderr, "need N >= 4 and a kernel this processor has\n");
        return 2;
    }
    const std::vector<double> x = series_of(n, walk);
    std::vector<double> inv(x.size() + 1), r(x.size() + 1), s(x.size() + 1);
    for (int len = 1; len <= n; ++len) inv[static_cast<std::size_t>(len)] = 1.0 / len;
    rsexp::Sweep sweep(x.size(), *kernel);
    double windows = 0.0;
    for (int first = 0; first < n - 2; first += rsexp::Sweep::group) {
        const int count = std::min(rsexp::Sweep::group, n - 2 - first);
        sweep.run(x.data(), n, first, count, inv.data(), r.data(), s.data());
        for (int j = first; j < first + count; ++j) windows += n - j - 2;
    }
    double check = 0.0;
    for (std::size_t len = 3; len < r.size(); ++len) check += r[len] / s[len];
    std::printf("%.0f windows, checksum %.17g\n", windows, check);
    return 0;
}
