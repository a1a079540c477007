// The autoregressive fit and the copies made from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "ar.h"
#include "shuffle.h"

using namespace rsexp;

namespace {

// Standard normal deviates by Box-Muller, for the test's own series.
double gauss(Random& random)
{
    const double u = (static_cast<double>(random.next() >> 11) + 1) * 0x1p-53;  // (0, 1]
    const double v = static_cast<double>(random.next() >> 11) * 0x1p-53;
    return std::sqrt(-2 * std::log(u)) * std::cos(2 * std::numbers::pi * v);
}

// x_t = mean + sum_i phi_i (x_{t-i} - mean) + e_t, e_t standard normal, from
// a long run-in; `innovations`, when given, gets the e_t of the values kept.
std::vector<double> ar_series(const std::vector<double>& phi, double mean, int n,
                              std::uint64_t seed, std::vector<double>* innovations = nullptr)
{
    Random random(seed, 1000);
    std::vector<double> y(phi.size(), 0.0);
    std::vector<double> x;
    const int run_in = 2000;
    for (int t = 0; t < run_in + n; ++t) {
        double v = gauss(random);
        if (t >= run_in && innovations != nullptr) innovations->push_back(v);
        const std::size_t at = y.size();
        for (std::size_t i = 0; i < phi.size(); ++i) v += phi[i] * y[at - 1 - i];
        y.push_back(v);
        if (t >= run_in) x.push_back(v + mean);
    }
    return x;
}

double lag1(const std::vector<double>& x)
{
    double m = 0;
    for (const double v : x) m += v;
    m /= static_cast<double>(x.size());
    double c0 = 0, c1 = 0;
    for (std::size_t t = 0; t < x.size(); ++t) {
        c0 += (x[t] - m) * (x[t] - m);
        if (t > 0) c1 += (x[t] - m) * (x[t - 1] - m);
    }
    return c1 / c0;
}

// A fixture worked by hand: 1, -1, 1, -1, 1, -1 has mean 0, autocovariances
// 1, -5/6, 2/3, so order 1 has phi = -5/6 and variance 1 - 25/36 = 11/36,
// AIC 6 log(11/36) + 2 = -5.11; order 2 has k = -1/11, variance 10/33, AIC
// -3.16; order 0 has AIC 0. The residuals x_t + 5/6 x_{t-1} = x_t / 6, less
// their mean -1/30.
TEST(FitAr, WorkedByHand)
{
    const std::vector<double> x = {1, -1, 1, -1, 1, -1};
    const Ar ar = fit_ar(x, 2);
    EXPECT_EQ(ar.order, 1);
    EXPECT_EQ(ar.max_order, 2);
    EXPECT_EQ(ar.mean, 0);
    ASSERT_EQ(ar.phi.size(), 1u);
    EXPECT_NEAR(ar.phi[0], -5.0 / 6, 1e-15);
    EXPECT_NEAR(ar.variance, 11.0 / 36, 1e-15);
    const std::vector<double> want = {-2.0 / 15, 1.0 / 5, -2.0 / 15, 1.0 / 5, -2.0 / 15};
    ASSERT_EQ(ar.residuals.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(ar.residuals[i], want[i], 1e-15) << i;
    // Order 0 only: the series less its mean.
    const Ar zero = fit_ar(x, 0);
    EXPECT_EQ(zero.order, 0);
    EXPECT_TRUE(zero.phi.empty());
    EXPECT_EQ(zero.variance, 1);
    EXPECT_EQ(zero.residuals, x);
}

// How often the AIC finds the order of the model that made the series, and
// how near the coefficients come, over 40 series of 2,000 values with
// orders up to default_max_order(2000) = 33. The AIC overfits now and then
// by design (an extra coefficient passes in about one case out of six), and
// never underfits coefficients this large at this length.
TEST(FitAr, FindsTheOrder)
{
    struct Case {
        std::vector<double> phi;
        int least;  // of 40 fits of the right order
    };
    const std::vector<Case> cases = {
        {{}, 20},           // white noise
        {{0.8}, 20},        // AR(1)
        {{0.5, 0.3}, 20},   // AR(2), the second coefficient alone
        {{0.6, -0.4}, 20},  // AR(2) with complex roots
    };
    const int n = 2000;
    ASSERT_EQ(default_max_order(n), 33);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "order " << c.phi.size());
        int right = 0, under = 0;
        std::vector<double> sum(c.phi.size(), 0.0);
        for (int trial = 0; trial < 40; ++trial) {
            const std::vector<double> x =
                ar_series(c.phi, 5, n, static_cast<std::uint64_t>(trial));
            const Ar ar = fit_ar(x, default_max_order(n));
            EXPECT_EQ(ar.max_order, 33);
            EXPECT_NEAR(ar.mean, 5, 0.5);
            EXPECT_NEAR(ar.variance, 1, 0.15);
            if (ar.order < static_cast<int>(c.phi.size())) ++under;
            if (ar.order != static_cast<int>(c.phi.size())) continue;
            ++right;
            for (std::size_t i = 0; i < c.phi.size(); ++i) {
                // The standard error of each is about 1 / sqrt(2000) = 0.022.
                EXPECT_NEAR(ar.phi[i], c.phi[i], 0.1);
                sum[i] += ar.phi[i];
            }
        }
        EXPECT_GE(right, c.least);
        EXPECT_EQ(under, 0);
        for (std::size_t i = 0; i < c.phi.size(); ++i)
            EXPECT_NEAR(sum[i] / right, c.phi[i], 0.03) << i;
    }
}

// On a series made by the model, the residuals are its innovations up to
// the error of the estimates: one residual per value past the order, centred.
TEST(FitAr, ResidualsAreTheInnovations)
{
    std::vector<double> e;
    const std::vector<double> x = ar_series({0.6, -0.4}, -3, 5000, 77, &e);
    const Ar ar = fit_ar(x, 2);
    ASSERT_EQ(ar.order, 2);
    ASSERT_EQ(ar.residuals.size(), x.size() - 2);
    double sum = 0, worst = 0;
    for (std::size_t t = 2; t < x.size(); ++t) {
        sum += ar.residuals[t - 2];
        worst = std::max(worst, std::fabs(ar.residuals[t - 2] - e[t]));
    }
    EXPECT_NEAR(sum, 0, 1e-9);
    EXPECT_LT(worst, 0.2);  // phi off by 0.02 at most, times |x| below 5
}

// No variance: order 0, nothing divided by it, copies that are the series.
TEST(FitAr, ConstantSeries)
{
    for (const double value : {0.0, 0.1, -7.3e5}) {
        SCOPED_TRACE(value);
        const std::vector<double> x(500, value);
        const Ar ar = fit_ar(x, default_max_order(500));
        EXPECT_EQ(ar.order, 0);
        EXPECT_EQ(ar.mean, value);
        EXPECT_EQ(ar.variance, 0);
        EXPECT_EQ(ar.residuals, std::vector<double>(500, 0.0));
        std::vector<double> copy;
        ar_copy(ar, 300, 1, 2, copy);
        EXPECT_EQ(copy, std::vector<double>(300, value));
    }
}

// Orders that a short series cannot carry are not tried.
TEST(FitAr, ShortSeries)
{
    const Ar one = fit_ar(std::vector<double>{4}, 5);
    EXPECT_EQ(one.order, 0);
    EXPECT_EQ(one.max_order, 0);
    EXPECT_EQ(one.mean, 4);
    const Ar three = fit_ar(std::vector<double>{1, 2, 4}, 10);
    EXPECT_LE(three.max_order, 2);
    EXPECT_TRUE(std::isnan(fit_ar(std::vector<double>{}, 3).mean));
    struct Case {
        std::int64_t n;
        int want;
    };
    for (const Case c : {Case{0, 0}, Case{3, 0}, Case{4, 1}, Case{40, 10}, Case{100, 20},
                         Case{1000, 30}, Case{999, 29}, Case{100000, 50}})
        EXPECT_EQ(default_max_order(c.n), c.want) << c.n;
}

// Copies of an AR(1) series: the right length, mean and lag-1
// autocorrelation; the same copy for the same (seed, index) only.
TEST(ArCopy, LikeTheSeries)
{
    const std::vector<double> x = ar_series({0.8}, 10, 4000, 3);
    const Ar ar = fit_ar(x, 1);
    ASSERT_EQ(ar.order, 1);
    std::vector<double> a, b, c;
    for (const std::int64_t n : {std::int64_t{4000}, std::int64_t{1000}, std::int64_t{9000}}) {
        SCOPED_TRACE(n);
        ar_copy(ar, n, 12, 0, a);
        ASSERT_EQ(a.size(), static_cast<std::size_t>(n));
        double m = 0;
        for (const double v : a) m += v;
        m /= static_cast<double>(n);
        // The sd of the mean of AR(1) values is sd(e) / (1 - phi) / sqrt(n).
        EXPECT_NEAR(m, 10, 5 * 5 / std::sqrt(static_cast<double>(n)));
        EXPECT_NEAR(lag1(a), 0.8, 0.05);
    }
    ar_copy(ar, 4000, 12, 0, a);
    ar_copy(ar, 4000, 12, 0, b);
    ar_copy(ar, 4000, 12, 1, c);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

// The innovations that drove a copy, got back from its values, are the
// series' residuals, each once: a random order of them, not draws.
TEST(ArCopy, DrivenByTheResidualsInARandomOrder)
{
    const std::vector<double> x = ar_series({0.5, 0.3}, 2, 3000, 5);
    const Ar ar = fit_ar(x, 2);
    ASSERT_EQ(ar.order, 2);
    const auto n = static_cast<std::int64_t>(ar.residuals.size());
    std::vector<double> copy;
    ar_copy(ar, n, 9, 4, copy);
    std::vector<double> back;
    for (std::size_t t = 2; t < copy.size(); ++t)
        back.push_back(copy[t] - ar.mean - ar.phi[0] * (copy[t - 1] - ar.mean) -
                       ar.phi[1] * (copy[t - 2] - ar.mean));
    std::vector<double> pool = ar.residuals;
    std::sort(pool.begin(), pool.end());
    std::sort(back.begin(), back.end());
    // Each value got back is its own residual: matched in sorted order, all
    // but the two that drove the copy's first two values.
    std::size_t at = 0, skipped = 0;
    for (const double v : back) {
        while (at < pool.size() && pool[at] < v - 1e-9) {
            ++at;
            ++skipped;
        }
        ASSERT_LT(at, pool.size());
        EXPECT_NEAR(pool[at], v, 1e-9);
        ++at;
    }
    EXPECT_EQ(skipped + (pool.size() - at), 2u);
}

// The copy starts in the stationary state: across copies, its first value
// varies as the model's values do (1 / (1 - phi^2) = 10.3 times the
// innovations' variance for phi = 0.95), not as an innovation.
TEST(ArCopy, StartsStationary)
{
    const std::vector<double> x = ar_series({0.95}, 0, 5000, 8);
    const Ar ar = fit_ar(x, 1);
    ASSERT_EQ(ar.order, 1);
    const double phi = ar.phi[0];
    EXPECT_GE(burn_in(ar), 150);  // 0.95^(2t) below 1e-8 takes t near 180
    const double want = ar.variance / (1 - phi * phi);
    double sum = 0, squares = 0;
    const int copies = 4000;
    std::vector<double> copy;
    for (int k = 0; k < copies; ++k) {
        ar_copy(ar, 20, 1, static_cast<std::uint64_t>(k), copy);
        sum += copy[0];
        squares += copy[0] * copy[0];
    }
    const double m = sum / copies;
    const double variance = squares / copies - m * m;
    EXPECT_NEAR(variance / want, 1, 0.1);  // the sampling error is about 0.03
}

// The burn-in follows the slowest root: none without one, longer as it nears 1.
TEST(ArCopy, BurnInFollowsTheRoots)
{
    Ar ar;
    EXPECT_EQ(burn_in(ar), 0);
    std::int64_t before = 0;
    for (const double phi : {0.1, 0.5, 0.9, 0.99, 0.999}) {
        ar.order = 1;
        ar.phi = {phi};
        const std::int64_t burn = burn_in(ar);
        // phi^(2(B + 1)) <= 1e-8 first at B + 1 = ceil(-4 log(10) / log(phi)).
        const double want = std::ceil(-4 * std::log(10.0) / std::log(phi)) - 1;
        EXPECT_NEAR(static_cast<double>(burn), want, 1) << phi;
        EXPECT_GT(burn, before);
        before = burn;
    }
    // Complex roots of modulus sqrt(0.4) = 0.63.
    ar.order = 2;
    ar.phi = {0.6, -0.4};
    EXPECT_GT(burn_in(ar), 10);
    EXPECT_LT(burn_in(ar), 60);
}

// More values than residuals, and a model of order 0 (the residuals shuffled).
TEST(ArCopy, LongerThanTheSeriesAndOrderZero)
{
    std::vector<double> x;
    Random random(4, 4);
    for (int i = 0; i < 200; ++i) x.push_back(gauss(random));
    const Ar ar = fit_ar(x, 0);
    std::vector<double> copy;
    ar_copy(ar, 200, 3, 3, copy);
    std::vector<double> sorted = copy, want = x;
    std::sort(sorted.begin(), sorted.end());
    std::sort(want.begin(), want.end());
    ASSERT_EQ(sorted.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(sorted[i], want[i], 1e-12);
    EXPECT_NE(copy, x);
    ar_copy(ar, 1000, 3, 3, copy);
    ASSERT_EQ(copy.size(), 1000u);
    for (const double v : copy)
        ASSERT_TRUE(std::any_of(x.begin(), x.end(),
                                [&](double w) { return std::fabs(v - w) < 1e-12; }));
}

}  // namespace
