// The rescaled-range curve and its slope.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sweep.h"

namespace rsexp {

// One point of the curve: log10 of the window length and log10 of the
// averaged rescaled range at that length.
struct Plot {
    double x;
    double y;
};

// The process-wide table the program fills: entry k is window length k + 3.
extern std::vector<Plot> graph;

// Number of windows of length 3 and more in a series of n values.
std::uint64_t window_count(std::int64_t n);

// Called from the calling thread now and then, and once at the end, with the
// number of windows finished so far.
using Tick = std::function<void(std::uint64_t windows_done)>;

// Fills `out` with N - 2 points for a series of N >= 4 values, using
// `threads` worker threads and the sweep's `kernel`, which must be supported.
// The result does not depend on the thread count or the kernel. Returns
// false, leaving `out` unspecified, when memory runs out.
bool curve(const std::vector<double>& series, std::vector<Plot>& out, unsigned threads,
           const Tick& tick = {}, Kernel kernel = best_kernel());

// Least-squares slope of y on x over the table (at least 2 points).
double slope(const std::vector<Plot>& table);

}  // namespace rsexp
