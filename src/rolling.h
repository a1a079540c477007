// H over time: the H of every window of W consecutive values.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "analysis.h"

namespace rsexp {

// The windows of `window` values, one every `step`, in a series of n values:
// the first starts at the first value, the k-th (from 0) at k * step.
std::int64_t rolling_count(std::int64_t n, std::int64_t window, std::int64_t step);

// The window a thread's stretch reaches with the sums kept from the window
// before, rather than started afresh: sliding by one value costs two sweeps
// of W values, starting afresh W^2 / 2.
bool rolling_slides(std::int64_t window, std::int64_t step);

// The H of every window of `window` (at least 4) consecutive values, one
// every `step` (at least 1), into h: the value rsexp reports for that
// window's values (to its six printed digits), and with `curves`, each
// window's curve too, window after window, window - 2 points each.
//
// Sliding on by one value, a window loses the sub-windows that start at the
// value it drops and gains those that end at the new one: two sweeps of W
// values a step instead of W^2 / 2. The per-length sums of R and S are kept
// exactly (see Exact), so no sum drifts however long the series, and the
// figures are the same bits for any thread count and any place a thread's
// stretch of windows begins. Threads take stretches of windows, each from
// scratch at its first window.
//
// Stop and tick as for curve(); tick counts windows done. Ending::no_memory
// also when there are more than 2^31 - 1 values, or window or step is out of
// range (the caller checks them first).
Ending rolling(std::span<const double> series, std::int64_t window, std::int64_t step,
               unsigned threads, std::vector<double>& h, const Stop& stop = {},
               const Tick& tick = {}, std::vector<Plot>* curves = nullptr);

}  // namespace rsexp
