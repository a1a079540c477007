// What this program's H says about the true H of fractional Gaussian noise.
// rsexp's H, the least-squares slope of the whole curve, is biased by an
// amount that depends on the true H and on N (above the truth at H = 0.5,
// below it at 0.9), and its standard deviation is 0.04 to 0.12, hardly less
// at N = 16384 than at 1024. Its mean and 2.5 % and 97.5 % points at each
// true H of a grid, from simulated fGn, turn an H into a calibrated H and a
// 95 % interval, for a series taken to be fGn.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis.h"

namespace rsexp {

// The true H of the grid: 0.30, 0.35, ..., 0.95 (14 values).
std::vector<double> calibration_grid();

// At the grid's true H: the mean and the 2.5 % and 97.5 % points of the H
// that rsexp gives, over `copies` fGn series of n values each.
struct Calibration {
    std::int64_t n = 0;
    int copies = 0;
    std::vector<double> grid, mean, low, high;
};

// Series of fGn at each true H when the calibration is simulated and no
// count is given: its 2.5 % and 97.5 % points come from the few series in
// each tail, so it takes more than the 100 copies of a test.
constexpr int calibration_series = 400;

// From the table shipped with the program (src/calibration_table.h), for a
// series of n values: the table's own figures at a tabled N, and between two
// tabled N each figure interpolated linearly in log N (`copies` is then the
// smaller of the two). Nothing outside the table's range of N.
std::optional<Calibration> tabled(std::int64_t n);
std::int64_t tabled_shortest();
std::int64_t tabled_longest();

// The same computed now at exactly n: `count` series at each true H of the
// grid, series k at grid point g drawn as fgn(n, H_g, seed, stream
// g * 2^32 + k), with `threads` worker threads; the figures do not depend on
// the thread count. `stop` and `tick` work as for copies(), `tick` counting
// the windows of all 14 * count series. `out` is filled on Ending::done;
// with n < 4 or count < 1 its figures are NaN. Throws as Fgn() does.
Ending simulate(std::int64_t n, int count, std::uint64_t seed, unsigned threads, Calibration& out,
                const Stop& stop, const Tick& tick = {});

// A calibrated H and its 95 % interval.
struct Interval {
    double h, low, high;
};

// For an H `estimate` from a series of calibration.n values:
// - h = m^-1(estimate), m the mean taken linear between grid points;
// - [low, high] = the Neyman 95 % interval, the true H whose 2.5 % .. 97.5 %
//   range holds the estimate: [high^-1(estimate), low^-1(estimate)].
// An end beyond the grid is -infinity (below its first H) or +infinity
// (above its last): an estimate above every 97.5 % point gives +infinity
// for all three, one below every 2.5 % point -infinity. An inverse is taken
// as the first H, from below, at which the function reaches the estimate
// (m and high) or the last at which it is still at or below it (low), so
// that a table that some noise left not quite increasing still gives one
// answer. A NaN estimate, or a NaN in the table, gives NaNs.
Interval calibrate(const Calibration& calibration, double estimate);

}  // namespace rsexp
