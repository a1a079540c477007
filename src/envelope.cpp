#include "fp_contract.h"

#include "envelope.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

#include "baseline.h"

namespace rsexp {

bool curves_fit(std::int64_t n, int count)
{
    constexpr double budget = 1024.0 * 1024.0 * 1024.0;
    return static_cast<double>(count) * static_cast<double>(n - 2) * sizeof(double) <= budget;
}

Envelope envelope(std::span<const double> series_y, std::span<const double> curves, int count)
{
    const std::size_t length = series_y.size();
    const auto ncopies = static_cast<std::size_t>(std::max(count, 0));
    if (count < 0 || curves.size() != ncopies * length)
        throw std::invalid_argument("envelope: the copies' curves do not match the series'");
    const auto row = [&](std::size_t c) {
        return curves.subspan(c * length, length);
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Envelope out;
    out.mean.assign(length, nan);
    out.low.assign(length, nan);
    out.high.assign(length, nan);

    // Copy by copy, as the curves lie in memory: whether every value is a
    // number, and the least and greatest value, then the sums.
    std::vector<bool> finite(length), same(length);
    std::vector<double> least(series_y.begin(), series_y.end());
    std::vector<double> most = least;
    for (std::size_t i = 0; i < length; ++i) finite[i] = std::isfinite(series_y[i]);
    for (std::size_t c = 0; c < ncopies; ++c) {
        const auto y = row(c);
        for (std::size_t i = 0; i < length; ++i) {
            finite[i] = finite[i] && std::isfinite(y[i]);
            least[i] = std::min(least[i], y[i]);
            most[i] = std::max(most[i], y[i]);
        }
    }
    // Curves that differ by no more than rounding at a length tie there:
    // a constant series with one spike gives the same R/S wherever the spike
    // is, and ulps of rounding must not rank it (the slope's test ties such
    // copies with the same tolerance). Decided by the range of all the
    // curves, so that no curve, the series' or a copy's, is treated apart.
    for (std::size_t i = 0; i < length; ++i) {
        if (!finite[i]) continue;
        const double scale = std::max(std::fabs(least[i]), std::fabs(most[i]));
        same[i] = most[i] - least[i] <= tolerance(scale);
    }
    const double all = static_cast<double>(ncopies + 1);
    std::vector<double> sum(series_y.begin(), series_y.end());
    for (std::size_t c = 0; c < ncopies; ++c) {
        const auto y = row(c);
        for (std::size_t i = 0; i < length; ++i) sum[i] += y[i];
    }
    std::vector<double>& mean = out.mean;
    std::vector<double> squares(length);
    for (std::size_t i = 0; i < length; ++i) {
        if (!finite[i]) continue;
        // One value for all: the mean is that value itself, not a sum
        // divided back that may miss it by an ulp.
        mean[i] = same[i] ? series_y[i] : sum[i] / all;
        const double d = series_y[i] - mean[i];
        squares[i] = d * d;
    }
    for (std::size_t c = 0; c < ncopies; ++c) {
        const auto y = row(c);
        for (std::size_t i = 0; i < length; ++i) {
            const double d = y[i] - mean[i];
            squares[i] += d * d;
        }
    }
    // The lengths that are ranked: values that differ, and a spread that
    // did not underflow to 0.
    std::vector<double> sd(length, nan);
    std::vector<std::size_t> ranked;
    for (std::size_t i = 0; i < length; ++i) {
        if (!finite[i] || same[i] || ncopies == 0) continue;
        sd[i] = std::sqrt(squares[i] / static_cast<double>(ncopies));
        if (sd[i] > 0) ranked.push_back(i);
    }

    // T of each curve; the series' figures kept, so that its T and the
    // lengths outside the band come from the very same numbers.
    std::vector<double> gap(length, 0.0);
    double t_series = 0;
    for (const std::size_t i : ranked) {
        gap[i] = std::fabs(series_y[i] - mean[i]) / sd[i];
        t_series = std::max(t_series, gap[i]);
    }
    std::vector<double> t(ncopies, 0.0);
    std::int64_t reach = 0;
    for (std::size_t c = 0; c < ncopies; ++c) {
        const auto y = row(c);
        for (const std::size_t i : ranked) t[c] = std::max(t[c], std::fabs(y[i] - mean[i]) / sd[i]);
        reach += t[c] >= t_series;
    }
    out.p = (1.0 + static_cast<double>(reach)) / all;

    // p <= 0.05 when at most j = floor((count + 1) / 20) - 1 copies reach
    // the series' T, that is when T_series > u, the (j + 1)-th largest T of
    // the copies: a tie with it makes j + 1 copies that reach it.
    for (std::size_t i = 0; i < length; ++i)
        if (finite[i] && same[i]) out.low[i] = out.high[i] = mean[i];
    const std::size_t allowed = (ncopies + 1) / 20;
    if (allowed == 0) return out;
    std::nth_element(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(allowed - 1), t.end(),
                     std::greater<double>());
    const double u = t[allowed - 1];
    for (const std::size_t i : ranked) {
        out.low[i] = mean[i] - u * sd[i];
        out.high[i] = mean[i] + u * sd[i];
        out.outside += gap[i] > u;
    }
    return out;
}

}  // namespace rsexp
