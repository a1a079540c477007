// The analysis of shuffled copies of a series: what H a series of the same
// values would give without the order they came in, or in blocks that keep
// only the order within them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "analysis.h"
#include "copies.h"

namespace rsexp {

// The counts of copies every front end accepts: fewer than 10 cannot give a
// p below 0.1, and a million copies of even a short series is hours of work.
constexpr int fewest_copies = 10;
constexpr int most_copies = 1000000;

// What to shuffle: `count` copies (k = 0 .. count - 1, copy k made by
// shuffle(series, block, seed, k)).
struct Shuffles {
    int count = 100;
    std::int64_t block = 1;
    std::uint64_t seed = 0;
};

// Fills `h` with the H of every copy, in copy order, using `threads` worker
// threads; with `curves`, also the log10(R/S) of every copy, copy after copy
// (count * (N - 2) values). The figures do not depend on the thread count.
// `stop` works as for curve(), and `tally` as curve()'s tick, counting the
// windows of all copies (count * window_count(N) in all). The endings are
// curve()'s.
Ending baseline(std::span<const double> series, const Shuffles& shuffles, unsigned threads,
                std::vector<double>& h, std::vector<double>* curves, const Stop& stop,
                const Tally& tally = {});

// The windows of a whole run on N values with `count` copies: the series'
// curve and the copies', in doubles for the reason above.
double run_windows(std::int64_t n, int count);

// Where a series' H falls among the H of its copies, over the copies whose
// H is a number (`counted` of them). A copy whose H is within tolerance(h)
// of the series' H ties with it: rounding, not the order of the values, is
// all that tells them apart.
struct Standing {
    std::int64_t counted = 0;
    double mean = 0;
    double sd = 0;    // divisor counted - 1
    double low = 0;   // the 2.5 % point
    double high = 0;  // the 97.5 % point
    // The copies whose H is at or above the series' H, ties included (so
    // that p errs on the side of no memory), and the one-sided p-value
    // (1 + reach) / (counted + 1).
    std::int64_t reach = 0;
    double p = 0;
    std::int64_t ties = 0;  // the copies that tie with the series' H
    // The series' H lies below the 2.5 % point by more than the tolerance.
    bool below = false;
};
Standing standing(double h, std::span<const double> copies);

// How close a copy's H must be to the series' H `h` to tie with it.
double tolerance(double h);

// The q-quantile (0 <= q <= 1) of sorted values: the order statistic at
// q (m - 1), interpolated linearly between its two neighbours.
double quantile(std::span<const double> sorted, double q);

// For each window length: the mean and the 2.5 % and 97.5 % points of the
// copies' log10(R/S), from baseline()'s `curves` of `count` copies.
struct Band {
    double mean;
    double low;
    double high;
};
std::vector<Band> band(std::span<const double> curves, int count);

}  // namespace rsexp
