// Whether a series' whole curve stands out among the curves of its copies:
// a test of the curve at every window length at once, with an exact p, and
// the band that shows it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace rsexp {

// Per window length: the mean of the series' and the copies' curves, and a
// band low .. high = mean -+ u sd (sd over the same count + 1 curves, divisor
// count), where u is set so that the series' curve leaves the band at some
// length exactly when p <= 0.05.
struct Envelope {
    std::vector<double> mean, low, high;
    // (1 + the copies whose curve is at least as far out as the series') /
    // (count + 1), "as far out" measured by T = the largest |y - mean| / sd
    // over the lengths: exact for copies exchangeable with the series.
    double p = 0;
    // The lengths at which the series' curve is outside the band:
    // |y - mean| / sd > u, the very figures T is the largest of, so that
    // outside > 0 exactly when p <= 0.05.
    std::int64_t outside = 0;
};

// Whether the whole-curve test of `count` copies of n values keeps within its
// memory budget: it needs every copy's curve, count * (n - 2) doubles, and
// stops at 1 GiB of them (a million copies of 2,000 values would be 16 GB;
// the slope test needs none of it).
bool curves_fit(std::int64_t n, int count);

// `series_y` the series' log10(R/S) at each length, `curves` those of
// `count` copies, copy after copy (count * series_y.size() values, as
// copies() gives them). A length at which every curve has the same value
// (sd = 0) has nothing to rank: it is left out of T, and its band is that
// value. A length at which a curve is not a number, or infinite, is left out
// too, with a band of NaN. With fewer than 19 copies no copy is far enough
// out for a 95 % band: low and high are NaN and outside 0, the p is as
// always. Throws std::invalid_argument when the sizes do not match.
Envelope envelope(std::span<const double> series_y, std::span<const double> curves, int count);

}  // namespace rsexp
