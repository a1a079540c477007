// The H and curves of many copies of a series, however the copies are made
// (shuffled, from a fitted model, simulated), computed on several threads.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "analysis.h"

namespace rsexp {

// Makes copy `k` into `out`, which it resizes to the copies' length. It is
// called from several threads at once, for different k, and must give copy
// k the same values whichever thread asks and whenever.
using Maker = std::function<void(std::uint64_t k, std::vector<double>& out)>;

// Called now and then with the windows of all copies finished so far. A
// double: count * window_count(N) can pass 2^64 (N = 8,589,932 with a
// million copies), and a progress display needs no more than 53 bits of it.
using Tally = std::function<void(double windows_done)>;

// Fills `h` with the H of copies 0 .. count - 1 of n values each, in copy
// order, using `threads` worker threads; with `curves`, also the log10(R/S)
// of every copy, copy after copy (count * (n - 2) values). The figures do
// not depend on the thread count. `stop` works as for curve(), and `tally`
// as curve()'s tick, counting the windows of all copies
// (count * window_count(n)).
// The endings are curve()'s, for the first copy (in copy order) that did not
// end well; a maker that runs out of memory gives Ending::no_memory, and any
// other exception from the maker, `stop` or `tally` comes out of the call once
// every worker has ended. With count < 1 or n < 4 there is nothing to
// compute: `h` and `curves` are emptied and the ending is Ending::done.
Ending copies(std::int64_t n, int count, const Maker& make, unsigned threads,
              std::vector<double>& h, std::vector<double>* curves, const Stop& stop,
              const Tally& tally = {});

}  // namespace rsexp
