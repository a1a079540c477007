#include "fp_contract.h"

#include "ar.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "shuffle.h"

namespace rsexp {

namespace {

// The mean in two passes: the second adds back what the first lost to
// rounding. A constant series keeps its value exactly, so that its copies
// are that value and nothing near it.
double mean_of(std::span<const double> x)
{
    if (std::all_of(x.begin(), x.end(), [&](double v) { return v == x.front(); }))
        return x.front();
    const double n = static_cast<double>(x.size());
    double sum = 0;
    for (const double v : x) sum += v;
    const double m = sum / n;
    double rest = 0;
    for (const double v : x) rest += v - m;
    return m + rest / n;
}

// 1 - k^2, accurate also for k near 1 or -1.
double shrink(double k)
{
    return (1 - k) * (1 + k);
}

// Below this share of the stationary variance, what a copy's start at the
// mean leaves out of its values: an error of at most a hundredth of a
// percent of the standard deviation. Far above the rounding of the sums it
// is judged by, so that the search always ends.
constexpr double forgotten = 1e-8;

// However slowly a model forgets, the burn-in stops here (a root this near
// the unit circle is not what Yule-Walker gives a series of a feasible
// length).
constexpr std::int64_t longest_burn = 1000000;

}  // namespace

Ar fit_ar(std::span<const double> series, int max_order)
{
    Ar ar;
    const std::size_t n = series.size();
    if (n == 0) {
        ar.mean = ar.variance = std::numeric_limits<double>::quiet_NaN();
        return ar;
    }
    ar.mean = mean_of(series);
    std::vector<double> d(n);
    for (std::size_t t = 0; t < n; ++t) d[t] = series[t] - ar.mean;

    const auto highest = static_cast<std::size_t>(
        std::clamp<std::int64_t>(max_order, 0, static_cast<std::int64_t>(n) - 1));
    const double count = static_cast<double>(n);
    std::vector<double> c(highest + 1);
    for (std::size_t k = 0; k <= highest; ++k) {
        double sum = 0;
        for (std::size_t t = 0; t + k < n; ++t) sum += d[t] * d[t + k];
        c[k] = sum / count;
    }

    // Levinson-Durbin: the order p coefficients from those of order p - 1
    // through the reflection coefficient k, the innovations' variance
    // shrinking by 1 - k^2. The autocovariances with divisor N are positive
    // definite for a series that is not constant, so |k| < 1 at every order
    // and each model is stationary; a |k| that rounding brings to 1 (a
    // series that an order below fits exactly) ends the search there.
    double variance = c[0];
    ar.variance = variance;
    std::vector<double> phi, before;
    phi.reserve(highest);
    if (variance > 0) {
        double best = count * std::log(variance);
        for (std::size_t p = 1; p <= highest; ++p) {
            double acc = c[p];
            for (std::size_t j = 1; j < p; ++j) acc -= before[j - 1] * c[p - j];
            const double k = acc / variance;
            if (!(std::fabs(k) < 1)) break;
            const double next = variance * shrink(k);
            if (!(next > 0)) break;
            phi.assign(p, 0.0);
            for (std::size_t j = 1; j < p; ++j) phi[j - 1] = before[j - 1] - k * before[p - j - 1];
            phi[p - 1] = k;
            variance = next;
            ar.max_order = static_cast<int>(p);
            const double aic = count * std::log(variance) + 2 * static_cast<double>(p);
            if (aic < best) {
                best = aic;
                ar.order = static_cast<int>(p);
                ar.phi = phi;
                ar.variance = variance;
            }
            std::swap(phi, before);
        }
    } else {
        ar.variance = 0;
    }

    const auto p = static_cast<std::size_t>(ar.order);
    ar.residuals.resize(n - p);
    double sum = 0;
    for (std::size_t t = p; t < n; ++t) {
        double e = d[t];
        for (std::size_t i = 1; i <= p; ++i) e -= ar.phi[i - 1] * d[t - i];
        ar.residuals[t - p] = e;
        sum += e;
    }
    const double centre = sum / static_cast<double>(n - p);
    for (double& e : ar.residuals) e -= centre;
    return ar;
}

int default_max_order(std::int64_t n)
{
    if (n < 4) return 0;
    // 10 log10 n, taken as the whole number it is at the powers of 10 that
    // a library's log10 may miss by an ulp.
    const double tenfold = 10 * std::log10(static_cast<double>(n));
    const double near = std::round(tenfold);
    const double whole = std::fabs(tenfold - near) < 1e-9 ? near : std::floor(tenfold);
    return static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(whole), n / 4));
}

std::int64_t burn_in(const Ar& ar)
{
    const auto p = static_cast<std::size_t>(ar.order);
    if (p == 0) return 0;
    // A copy starts at the mean: value t of it is sum_{s <= t} psi_s e_{t-s}
    // (psi the model's impulse response), where the stationary process has
    // the whole sum over s >= 0. The burn-in ends once the terms left out,
    // of variance sigma^2 sum_{s > t} psi_s^2, are a negligible share of the
    // stationary variance sigma^2 sum_s psi_s^2 = sigma^2 / prod (1 - k_j^2),
    // with the reflection coefficients k_j from the recursion run backwards.
    std::vector<double> a(ar.phi.begin(), ar.phi.begin() + static_cast<std::ptrdiff_t>(p));
    std::vector<double> b(p);
    double kept = 1;
    for (std::size_t m = p; m >= 1; --m) {
        const double k = a[m - 1];
        // Not stationary: its copies grow without bound however they start.
        if (!(std::fabs(k) < 1)) return 0;
        const double s = shrink(k);
        kept *= s;
        for (std::size_t j = 1; j < m; ++j) b[j - 1] = (a[j - 1] + k * a[m - j - 1]) / s;
        std::swap(a, b);
    }
    const double enough = (1 - forgotten) / kept;

    // psi_t = sum_i phi_i psi_{t-i}, the last p of them kept, latest first.
    std::vector<double> recent(p, 0.0);
    recent[0] = 1;
    double sum = 1;
    for (std::int64_t t = 1; t < longest_burn; ++t) {
        if (sum >= enough) return t - 1;
        double psi = 0;
        for (std::size_t i = 0; i < p; ++i) psi += ar.phi[i] * recent[i];
        std::copy_backward(recent.begin(), recent.end() - 1, recent.end());
        recent[0] = psi;
        sum += psi * psi;
    }
    return longest_burn;
}

void ar_copy(const Ar& ar, std::int64_t n, std::uint64_t seed, std::uint64_t index,
             std::vector<double>& out)
{
    const auto size = static_cast<std::size_t>(std::max<std::int64_t>(n, 0));
    out.resize(size);
    const auto p = static_cast<std::size_t>(ar.order);
    const std::vector<double>& pool = ar.residuals;
    const std::size_t m = pool.size();
    Random random(seed, index);

    // The innovations of the values kept: the residuals without replacement
    // (a Fisher-Yates shuffle stopped after `size` places), topped up with
    // draws with replacement when there are fewer than `size`, the whole in
    // a random order.
    std::vector<double> kept(size, 0.0);
    if (m > 0) {
        if (size <= m) {
            std::vector<std::size_t> order(m);
            for (std::size_t i = 0; i < m; ++i) order[i] = i;
            for (std::size_t i = 0; i < size; ++i) {
                std::swap(order[i], order[i + static_cast<std::size_t>(random.below(m - i))]);
                kept[i] = pool[order[i]];
            }
        } else {
            std::copy(pool.begin(), pool.end(), kept.begin());
            for (std::size_t i = m; i < size; ++i) kept[i] = pool[static_cast<std::size_t>(random.below(m))];
            for (std::size_t i = size; i > 1; --i)
                std::swap(kept[i - 1], kept[static_cast<std::size_t>(random.below(i))]);
        }
    }

    // Centred values, the last p before the current one, latest first; the
    // burn-in starts them at the mean.
    std::vector<double> recent(p, 0.0);
    const auto step = [&](double e) {
        double y = 0;
        for (std::size_t i = 0; i < p; ++i) y += ar.phi[i] * recent[i];
        y += e;
        if (p > 0) {
            std::copy_backward(recent.begin(), recent.end() - 1, recent.end());
            recent[0] = y;
        }
        return y;
    };
    const std::int64_t burn = m > 0 ? burn_in(ar) : 0;
    for (std::int64_t t = 0; t < burn; ++t) step(pool[static_cast<std::size_t>(random.below(m))]);
    for (std::size_t t = 0; t < size; ++t) out[t] = step(kept[t]) + ar.mean;
}

}  // namespace rsexp
