// What front ends need of the library: the rescaled-range curve of a series,
// with progress and a way to stop it, its slope, and reading a series.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "series.h"
#include "sweep.h"

namespace rsexp {

// One point of the curve: log10 of the window length and log10 of the
// averaged rescaled range at that length.
struct Plot {
    double x;
    double y;
};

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

// How a curve that can be stopped ended.
enum class Ending { done, no_memory, stopped, not_finite };

// Asked from the calling thread about every 50 ms while a curve runs (after
// every block of work instead when no worker thread could be started). Once
// it returns true, every worker stops after the block of starts it is on.
using Stop = std::function<bool()>;

// The curve above for any run of values, with a way to stop it early:
// - Ending::done: `out` holds the N - 2 points, as curve() above gives them;
// - Ending::no_memory: memory ran out, or there are more than 2^31 - 1 values;
// - Ending::stopped: `stop` returned true (even if the work was finished by
//   then), and `tick`, when given, was called a last time with the windows done;
// - Ending::not_finite: a value is an infinity or not a number. The values are
//   checked on the curve's own copy, the one it computes on, so a caller's
//   buffer that changes meanwhile cannot bring such a value in unseen.
// `out` is unspecified unless the result is Ending::done. An exception that
// `stop` or `tick` throws comes out of the call once every worker has ended
// (std::bad_alloc as Ending::no_memory).
Ending curve(std::span<const double> series, std::vector<Plot>& out, unsigned threads,
             const Stop& stop, const Tick& tick = {}, Kernel kernel = best_kernel());

// Least-squares slope of y on x over the table (at least 2 points).
double slope(const std::vector<Plot>& table);

}  // namespace rsexp
