#include "fp_contract.h"

#include "baseline.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "shuffle.h"

namespace rsexp {

Ending baseline(std::span<const double> series, const Shuffles& shuffles, unsigned threads,
                std::vector<double>& h, std::vector<double>* curves, const Stop& stop,
                const Tally& tally)
{
    const std::size_t n = series.size();
    if (n < 4 || shuffles.count < 1) return Ending::done;
    if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return Ending::no_memory;
    for (const double v : series)
        if (!std::isfinite(v)) return Ending::not_finite;
    const Maker make = [&](std::uint64_t k, std::vector<double>& out) {
        shuffle(series, shuffles.block, shuffles.seed, k, out);
    };
    return copies(static_cast<std::int64_t>(n), shuffles.count, make, threads, h, curves, stop,
                  tally);
}

double run_windows(std::int64_t n, int count)
{
    return static_cast<double>(window_count(n)) * (static_cast<double>(count) + 1.0);
}

double quantile(std::span<const double> sorted, double q)
{
    if (sorted.empty()) return std::numeric_limits<double>::quiet_NaN();
    const double at = q * static_cast<double>(sorted.size() - 1);
    const auto i = static_cast<std::size_t>(at);
    if (i + 1 >= sorted.size()) return sorted.back();
    const double f = at - static_cast<double>(i);
    return sorted[i] + f * (sorted[i + 1] - sorted[i]);
}

// The rounding of the curve's points depends on the order of the values:
// the ratio under each log10 (itself correctly rounded) comes from sums
// over windows that hold other values in a copy. Copies whose curves are
// exactly the series' (a constant series with one spike, where every order
// gives the same R/S) gave H, the least-squares slope of the N - 2 points,
// 0.5 to 3.5 ulp from the series' H from N = 50 to N = 30,000, with no
// growth in N: the ratios come from values scaled by a power of two and
// measured from a value inside each window, which keeps them well
// conditioned. (README bounds a point whose exact value is 0 only by
// N^2 * 2^-52, which passes 1e-9 above N = 2,100; that is a worst case for
// ratios of exactly 1, and the measured copies above stayed at a few ulp.) A relative 1e-9 of max(|H|, 1) is over a million times
// that, so no tie is missed; and it is far below any spread the copies' H
// show when the order matters (their standard deviation is of the order of
// 1 / sqrt(N), 1e-3 at N = 10^6), so no copy that differs is made a tie, and
// a tie only ever counts against memory.
double tolerance(double h)
{
    if (!std::isfinite(h)) return 0;
    return 1e-9 * std::max(std::fabs(h), 1.0);
}

Standing standing(double h, std::span<const double> copies)
{
    std::vector<double> sorted;
    sorted.reserve(copies.size());
    for (const double c : copies)
        if (!std::isnan(c)) sorted.push_back(c);
    std::sort(sorted.begin(), sorted.end());
    Standing s;
    s.counted = static_cast<std::int64_t>(sorted.size());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (sorted.empty()) {
        s.mean = s.sd = s.low = s.high = s.p = nan;
        return s;
    }
    // In copy order, not sorted order, so that the sums are those of the
    // copies as they were made.
    double sum = 0;
    for (const double c : copies)
        if (!std::isnan(c)) sum += c;
    const double m = static_cast<double>(s.counted);
    s.mean = sum / m;
    double squares = 0;
    for (const double c : copies)
        if (!std::isnan(c)) squares += (c - s.mean) * (c - s.mean);
    s.sd = s.counted > 1 ? std::sqrt(squares / (m - 1)) : nan;
    s.low = quantile(sorted, 0.025);
    s.high = quantile(sorted, 0.975);
    if (std::isnan(h)) {
        s.reach = 0;
        s.p = nan;
        return s;
    }
    const double tie = tolerance(h);
    const auto from = std::lower_bound(sorted.begin(), sorted.end(), h - tie);
    const auto past = std::upper_bound(sorted.begin(), sorted.end(), h + tie);
    s.reach = static_cast<std::int64_t>(sorted.end() - from);
    s.ties = static_cast<std::int64_t>(past - from);
    s.p = (1.0 + static_cast<double>(s.reach)) / (m + 1.0);
    s.below = h < s.low - tie;
    return s;
}

std::vector<Band> band(std::span<const double> curves, int count)
{
    const auto k = static_cast<std::size_t>(count);
    const std::size_t points = k == 0 ? 0 : curves.size() / k;
    std::vector<Band> out(points);
    std::vector<double> column(k);
    for (std::size_t i = 0; i < points; ++i) {
        for (std::size_t c = 0; c < k; ++c) column[c] = curves[c * points + i];
        const Standing s = standing(std::numeric_limits<double>::quiet_NaN(), column);
        out[i] = {s.mean, s.low, s.high};
    }
    return out;
}

}  // namespace rsexp
