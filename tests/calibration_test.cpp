// The FFT, fractional Gaussian noise by circulant embedding, and the
// calibration of H built on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "analysis.h"
#include "calibration.h"
#include "calibration_table.h"
#include "fft.h"
#include "fgn.h"
#include "shuffle.h"

using namespace rsexp;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::uint64_t bits(double v)
{
    return std::bit_cast<std::uint64_t>(v);
}

double uniform(Random& random)
{
    return static_cast<double>(random.next() >> 11) * 0x1p-53;
}

// The mean of per-series figures and its standard error.
struct Estimate {
    double mean;
    double se;
};

Estimate estimate(const std::vector<double>& v)
{
    double sum = 0;
    for (const double x : v) sum += x;
    const double m = sum / static_cast<double>(v.size());
    double squares = 0;
    for (const double x : v) squares += (x - m) * (x - m);
    const double sd = std::sqrt(squares / static_cast<double>(v.size() - 1));
    return {m, sd / std::sqrt(static_cast<double>(v.size()))};
}

// fGn's autocovariance written another way than the library's, in long
// double: (1 +- 1/k)^2H - 1 by expm1 and log1p, whose sum loses about log10 k
// of long double's 19 digits, where the three powers of the formula as it
// stands would lose twice as many to one another.
double gamma(double h, std::int64_t k)
{
    if (k == 0) return 1;
    const long double a = 2.0L * h;
    const long double x = 1.0L / static_cast<long double>(k);
    const long double up = std::expm1(a * std::log1p(x));
    const long double down = k == 1 ? -1.0L : std::expm1(a * std::log1p(-x));
    return static_cast<double>(0.5L * std::pow(static_cast<long double>(k), a) * (up + down));
}

// ---------------------------------------------------------------------------
// FFT

TEST(Fft, AgainstTheDefinition)
{
    Random random(3, 0);
    for (const std::size_t length : {1u, 2u, 4u, 8u, 16u, 128u, 1024u}) {
        SCOPED_TRACE(testing::Message() << "length " << length);
        std::vector<std::complex<double>> a(length);
        double size = 0;
        for (auto& v : a) {
            v = {2 * uniform(random) - 1, 2 * uniform(random) - 1};
            size += std::abs(v);
        }
        for (const bool inverse : {false, true}) {
            std::vector<std::complex<double>> got = a;
            fft(got, inverse);
            const long double sign = inverse ? 1 : -1;
            const long double pi = 3.141592653589793238462643383279502884L;
            double worst = 0;
            for (std::size_t k = 0; k < length; ++k) {
                std::complex<long double> sum = 0;
                for (std::size_t j = 0; j < length; ++j) {
                    // j k mod L keeps the angle small, where the long double
                    // sine and cosine are at their best.
                    const auto turn = static_cast<long double>((j * k) % length);
                    const long double angle = sign * 2 * pi * turn / static_cast<long double>(length);
                    sum += std::complex<long double>(a[j].real(), a[j].imag()) *
                           std::complex<long double>(std::cos(angle), std::sin(angle));
                }
                worst = std::max(worst, static_cast<double>(std::abs(
                                            std::complex<long double>(got[k].real(), got[k].imag()) - sum)));
            }
            // A few roundings per pass, each of the size of the values.
            const double passes = std::log2(static_cast<double>(length)) + 1;
            EXPECT_LE(worst, 4 * passes * std::numeric_limits<double>::epsilon() * size)
                << (inverse ? "inverse" : "forward");
        }
        // There and back gives length times the values.
        std::vector<std::complex<double>> back = a;
        fft(back);
        fft(back, true);
        for (std::size_t j = 0; j < length; ++j)
            ASSERT_LE(std::abs(back[j] / static_cast<double>(length) - a[j]), 1e-14) << j;
    }
}

TEST(Fft, RefusesLengthsNotAPowerOfTwo)
{
    for (const std::size_t length : {0u, 3u, 6u, 12u, 1000u}) {
        std::vector<std::complex<double>> a(length);
        EXPECT_THROW(fft(a), std::invalid_argument) << length;
    }
}

// ---------------------------------------------------------------------------
// Fractional Gaussian noise

TEST(Fgn, AutocovarianceAsTheFormulaHasIt)
{
    for (const double h : {0.05, 0.3, 0.45, 0.55, 0.7, 0.9, 0.99}) {
        for (const std::int64_t k : {0, 1, 2, 3, 4, 7, 10, 100, 1000, 32767, 100000}) {
            const double want = gamma(h, k);
            // Within the reference's own error, which grows as k.
            const double tolerance = 1e-13 * (1 + static_cast<double>(k) / 32768) * std::fabs(want);
            EXPECT_NEAR(autocovariance(h, k), want, tolerance)
                << "H " << h << " lag " << k;
            EXPECT_EQ(autocovariance(h, -k), autocovariance(h, k));
        }
    }
    // White noise: nothing at any lag but 0, exactly.
    for (const std::int64_t k : {1, 2, 3, 10, 12345}) EXPECT_EQ(autocovariance(0.5, k), 0.0) << k;
}

// Over many series: the products x(t) x(t + k), the variance 1 at lag 0,
// the autocovariance at short and long lags (the longest the series has,
// n - 1, where an embedding too small would wrap around), and the variance
// of the sum, n^2H, which weighs every lag at once.
TEST(Fgn, CovarianceWithinMonteCarloBands)
{
    const std::int64_t n = 100;  // not a power of two, nor one more
    const int count = 4000;
    for (const double h : {0.3, 0.5, 0.9}) {
        SCOPED_TRACE(testing::Message() << "H " << h);
        const Fgn process(n, h);
        const std::vector<std::int64_t> lags = {0, 1, 2, 5, 20, 50, n - 1};
        std::vector<std::vector<double>> products(lags.size());
        std::vector<double> sums;
        std::vector<double> x;
        for (int s = 0; s < count; ++s) {
            process.draw(11, static_cast<std::uint64_t>(s), x);
            ASSERT_EQ(x.size(), static_cast<std::size_t>(n));
            for (std::size_t l = 0; l < lags.size(); ++l) {
                const auto k = static_cast<std::size_t>(lags[l]);
                double p = 0;
                for (std::size_t t = 0; t + k < x.size(); ++t) p += x[t] * x[t + k];
                products[l].push_back(p / static_cast<double>(x.size() - k));
            }
            double total = 0;
            for (const double v : x) total += v;
            sums.push_back(total * total / std::pow(static_cast<double>(n), 2 * h));
        }
        for (std::size_t l = 0; l < lags.size(); ++l) {
            const Estimate e = estimate(products[l]);
            EXPECT_NEAR(e.mean, gamma(h, lags[l]), 4 * e.se) << "lag " << lags[l];
        }
        const Estimate e = estimate(sums);
        EXPECT_NEAR(e.mean, 1.0, 4 * e.se) << "variance of the sum";
    }
}

// H = 1/2: the embedding's eigenvalues are all exactly 1, and the values
// pooled over series are independent standard normal.
TEST(Fgn, HalfIsWhiteNoise)
{
    std::vector<double> r(65);
    for (std::size_t k = 0; k < r.size(); ++k) r[k] = autocovariance(0.5, static_cast<std::int64_t>(k));
    for (const double lambda : circulant_eigenvalues(r)) ASSERT_EQ(lambda, 1.0);

    const Fgn process(64, 0.5);
    std::vector<double> values, neighbours, tails;
    std::vector<double> x;
    for (int s = 0; s < 2000; ++s) {
        process.draw(5, static_cast<std::uint64_t>(s), x);
        double p = 0;
        for (std::size_t t = 0; t < x.size(); ++t) {
            values.push_back(x[t]);
            tails.push_back(std::fabs(x[t]) > 1.959963984540054 ? 1 : 0);
            if (t + 1 < x.size()) p += x[t] * x[t + 1];
        }
        neighbours.push_back(p / static_cast<double>(x.size() - 1));
    }
    const Estimate mean = estimate(values);
    EXPECT_NEAR(mean.mean, 0.0, 4 * mean.se);
    const Estimate lag1 = estimate(neighbours);
    EXPECT_NEAR(lag1.mean, 0.0, 4 * lag1.se);
    const Estimate tail = estimate(tails);
    EXPECT_NEAR(tail.mean, 0.05, 4 * tail.se);
}

TEST(Fgn, SameStreamSameSeries)
{
    std::vector<double> a, b, c, d;
    fgn(300, 0.8, 9, 4, a);
    fgn(300, 0.8, 9, 4, b);
    Fgn(300, 0.8).draw(9, 4, c);
    fgn(300, 0.8, 9, 5, d);
    ASSERT_EQ(a.size(), 300u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(bits(a[i]), bits(b[i])) << i;
        ASSERT_EQ(bits(a[i]), bits(c[i])) << i;
    }
    EXPECT_NE(a, d);
    // The shortest series.
    for (const std::int64_t n : {1, 2, 3}) {
        fgn(n, 0.7, 1, 0, a);
        EXPECT_EQ(a.size(), static_cast<std::size_t>(n));
        for (const double v : a) EXPECT_TRUE(std::isfinite(v));
    }
}

TEST(Fgn, RefusesWhatIsNoFgn)
{
    for (const double h : {0.0, 1.0, -0.5, 1.5, nan}) EXPECT_THROW(Fgn(10, h), std::invalid_argument) << h;
    EXPECT_THROW(Fgn(0, 0.5), std::invalid_argument);
    // fGn embeds at every H, short and long; a covariance that does not
    // (1, 0.9, 0: no 3 x 3 covariance matrix, let alone a circulant) is
    // refused, and so is a row of the wrong length.
    for (const double h : {0.01, 0.1, 0.3, 0.5, 0.7, 0.9, 0.95, 0.99})
        for (const std::int64_t n : {2, 5, 64, 1000, 16385}) EXPECT_NO_THROW(Fgn(n, h)) << h << ' ' << n;
    EXPECT_THROW(circulant_eigenvalues(std::vector<double>{1, 0.9, 0}), std::domain_error);
    EXPECT_THROW(circulant_eigenvalues(std::vector<double>{1, 0.5, 0.2, 0.1}), std::invalid_argument);
    EXPECT_THROW(circulant_eigenvalues(std::vector<double>{1}), std::invalid_argument);
}

TEST(Normal, Moments)
{
    Random random(17, 2);
    std::vector<double> v, below, squares, fourth;
    for (int i = 0; i < 200000; ++i) {
        const double z = normal(random);
        v.push_back(z);
        below.push_back(z < -1.959963984540054 ? 1 : 0);
        squares.push_back(z * z);
        fourth.push_back(z * z * z * z);
    }
    const Estimate m = estimate(v);
    EXPECT_NEAR(m.mean, 0.0, 4 * m.se);
    const Estimate s = estimate(squares);
    EXPECT_NEAR(s.mean, 1.0, 4 * s.se);
    const Estimate f = estimate(fourth);
    EXPECT_NEAR(f.mean, 3.0, 4 * f.se);
    const Estimate b = estimate(below);
    EXPECT_NEAR(b.mean, 0.025, 4 * b.se);
}

// ---------------------------------------------------------------------------
// Calibration

// A made-up table: mean 0.1 + 0.8 H, the 2.5 % and 97.5 % points 0.1
// below and above it.
Calibration linear()
{
    Calibration c;
    c.n = 500;
    c.copies = 100;
    c.grid = calibration_grid();
    for (const double h : c.grid) {
        c.mean.push_back(0.1 + 0.8 * h);
        c.low.push_back(0.8 * h);
        c.high.push_back(0.2 + 0.8 * h);
    }
    return c;
}

TEST(Calibrate, InvertsTheTable)
{
    const Calibration c = linear();
    struct Case {
        double estimate, h, low, high;
    };
    const Case cases[] = {
        {0.6, 0.625, 0.5, 0.75},
        {0.5, 0.5, 0.375, 0.625},
        // Below the grid's means: the calibrated H and the low end below 0.3.
        {0.3, -inf, -inf, 0.375},
        // Below every 2.5 % point: nothing on the grid.
        {0.2, -inf, -inf, -inf},
        // Above the grid's means and 2.5 % points.
        {0.9, inf, 0.875, inf},
        {1.2, inf, inf, inf},
        // On a grid point's mean exactly.
        {c.mean[0], 0.3, -inf, 0.425},
        {c.low[13], 0.825, 0.7, 0.95},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "estimate " << k.estimate);
        const Interval i = calibrate(c, k.estimate);
        const std::pair<double, double> checks[] = {{i.h, k.h}, {i.low, k.low}, {i.high, k.high}};
        for (const auto& [got, want] : checks) {
            if (std::isinf(want))
                EXPECT_EQ(got, want);
            else
                EXPECT_NEAR(got, want, 1e-12);
        }
    }
    // The interval holds the calibrated H wherever both are on the grid.
    for (double e = 0.1; e < 1.1; e += 0.01) {
        const Interval i = calibrate(c, e);
        EXPECT_LE(i.low, i.h) << e;
        EXPECT_LE(i.h, i.high) << e;
    }
}

TEST(Calibrate, LinearBetweenGridPoints)
{
    Calibration c = linear();
    for (std::size_t i = 0; i < c.grid.size(); ++i) c.mean[i] = c.grid[i] * c.grid[i];
    // mean(0.70) = 0.49, mean(0.75) = 0.5625: the straight line between them
    // meets 0.5 at 0.70 + 0.05 * 0.01 / 0.0725, not at sqrt(0.5).
    EXPECT_NEAR(calibrate(c, 0.5).h, 0.70 + 0.05 * 0.01 / 0.0725, 1e-12);
}

TEST(Calibrate, NotANumber)
{
    const Calibration c = linear();
    const Interval i = calibrate(c, nan);
    EXPECT_TRUE(std::isnan(i.h) && std::isnan(i.low) && std::isnan(i.high));
    Calibration holed = linear();
    holed.high[4] = nan;
    const Interval j = calibrate(holed, 0.5);
    EXPECT_TRUE(std::isnan(j.h) && std::isnan(j.low) && std::isnan(j.high));
    Calibration empty;
    EXPECT_TRUE(std::isnan(calibrate(empty, 0.5).h));
}

// A table that noise left not increasing: the first crossing from below for
// the mean and the 97.5 % point, the last for the 2.5 % point.
TEST(Calibrate, NotIncreasing)
{
    Calibration c = linear();
    // The mean at H = 0.55 raised from 0.54 to 0.6: it reaches 0.6 there
    // first, and again between 0.60 (0.58) and 0.65 (0.62).
    c.mean[5] = 0.6;
    const Interval i = calibrate(c, 0.6);
    EXPECT_NEAR(i.h, 0.55, 1e-12);
    // The 2.5 % point at H = 0.70 lowered from 0.56 to 0.40: it is at or
    // below 0.45 up to 0.5625, and again between 0.70 and 0.75 (0.60).
    c.low[8] = 0.40;
    const Interval j = calibrate(c, 0.45);
    EXPECT_NEAR(j.high, 0.70 + 0.05 * (0.45 - 0.40) / (0.60 - 0.40), 1e-12);
}

// ---------------------------------------------------------------------------
// The shipped table

namespace table = calibration_table;

TEST(Tabled, RowsInOrder)
{
    const std::vector<double> grid = calibration_grid();
    ASSERT_EQ(grid.size(), static_cast<std::size_t>(table::points));
    for (std::size_t i = 0; i < grid.size(); ++i) EXPECT_EQ(table::grid[i], grid[i]);
    EXPECT_EQ(tabled_shortest(), std::begin(table::rows)->n);
    EXPECT_EQ(tabled_longest(), std::prev(std::end(table::rows))->n);
    std::int64_t previous = 0;
    for (const table::Row& r : table::rows) {
        SCOPED_TRACE(testing::Message() << "N " << r.n);
        EXPECT_GT(r.n, previous);
        previous = r.n;
        EXPECT_GE(r.copies, 1);
        for (int g = 0; g < table::points; ++g) {
            EXPECT_LT(r.low[g], r.mean[g]) << g;
            EXPECT_LT(r.mean[g], r.high[g]) << g;
            if (g > 0) {
                EXPECT_GT(r.mean[g], r.mean[g - 1]) << g;
            }
        }
    }
}

TEST(Tabled, InterpolatesInLogN)
{
    const auto* rows = std::begin(table::rows);
    const std::size_t count = std::size(table::rows);
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<Calibration> at = tabled(rows[i].n);
        ASSERT_TRUE(at.has_value());
        EXPECT_EQ(at->n, rows[i].n);
        EXPECT_EQ(at->copies, rows[i].copies);
        for (int g = 0; g < table::points; ++g) {
            const auto s = static_cast<std::size_t>(g);
            EXPECT_EQ(at->mean[s], rows[i].mean[g]);
            EXPECT_EQ(at->low[s], rows[i].low[g]);
            EXPECT_EQ(at->high[s], rows[i].high[g]);
        }
        if (i + 1 == count) break;
        const table::Row& a = rows[i];
        const table::Row& b = rows[i + 1];
        for (const std::int64_t n : {a.n + 1, (a.n + b.n) / 2, b.n - 1}) {
            SCOPED_TRACE(testing::Message() << "N " << n << " between " << a.n << " and " << b.n);
            const std::optional<Calibration> c = tabled(n);
            ASSERT_TRUE(c.has_value());
            EXPECT_EQ(c->n, n);
            EXPECT_EQ(c->copies, std::min(a.copies, b.copies));
            const double w = std::log(static_cast<double>(n) / static_cast<double>(a.n)) /
                             std::log(static_cast<double>(b.n) / static_cast<double>(a.n));
            for (int g = 0; g < table::points; ++g) {
                const auto s = static_cast<std::size_t>(g);
                EXPECT_NEAR(c->mean[s], a.mean[g] + w * (b.mean[g] - a.mean[g]), 1e-12);
                EXPECT_NEAR(c->low[s], a.low[g] + w * (b.low[g] - a.low[g]), 1e-12);
                EXPECT_NEAR(c->high[s], a.high[g] + w * (b.high[g] - a.high[g]), 1e-12);
            }
        }
    }
    for (const std::int64_t n : {std::int64_t{-1}, std::int64_t{0}, tabled_shortest() - 1,
                                 tabled_longest() + 1, std::numeric_limits<std::int64_t>::max()})
        EXPECT_FALSE(tabled(n).has_value()) << n;
}

// The table is what simulate() gives today: a change to fGn, to the curve or
// to the quantiles that leaves the table behind shows here. Its first row,
// the cheapest, bit for bit.
TEST(Tabled, FirstRowIsSimulatedAgain)
{
    const table::Row& first = *std::begin(table::rows);
    Calibration c;
    ASSERT_EQ(simulate(first.n, first.copies, table::seed + static_cast<std::uint64_t>(first.n), 2, c,
                       Stop{}),
              Ending::done);
    for (int g = 0; g < table::points; ++g) {
        const auto s = static_cast<std::size_t>(g);
        EXPECT_EQ(bits(c.mean[s]), bits(first.mean[g])) << g;
        EXPECT_EQ(bits(c.low[s]), bits(first.low[g])) << g;
        EXPECT_EQ(bits(c.high[s]), bits(first.high[g])) << g;
    }
}

// ---------------------------------------------------------------------------
// simulate()

TEST(Simulate, SameBitsForAnyThreadCount)
{
    Calibration one, two;
    std::uint64_t last = 0;
    ASSERT_EQ(simulate(150, 5, 77, 1, one, Stop{}), Ending::done);
    ASSERT_EQ(simulate(150, 5, 77, 2, two, Stop{}, [&](std::uint64_t done) { last = done; }),
              Ending::done);
    EXPECT_EQ(last, 14 * 5 * window_count(150));
    EXPECT_EQ(one.n, 150);
    EXPECT_EQ(one.copies, 5);
    EXPECT_EQ(one.grid, calibration_grid());
    for (std::size_t g = 0; g < one.grid.size(); ++g) {
        EXPECT_EQ(bits(one.mean[g]), bits(two.mean[g])) << g;
        EXPECT_EQ(bits(one.low[g]), bits(two.low[g])) << g;
        EXPECT_EQ(bits(one.high[g]), bits(two.high[g])) << g;
        EXPECT_TRUE(one.low[g] <= one.mean[g] && one.mean[g] <= one.high[g]) << g;
    }
}

TEST(Simulate, StopsAndRefusesTooLittle)
{
    Calibration c;
    int asked = 0;
    EXPECT_EQ(simulate(2000, 50, 1, 2, c, [&] { return ++asked > 1; }), Ending::stopped);
    const std::pair<std::int64_t, int> little[] = {{3, 10}, {100, 0}};
    for (const auto& [n, count] : little) {
        EXPECT_EQ(simulate(n, count, 1, 2, c, Stop{}), Ending::done);
        EXPECT_EQ(c.grid.size(), 14u);
        for (const double m : c.mean) EXPECT_TRUE(std::isnan(m));
        EXPECT_TRUE(std::isnan(calibrate(c, 0.5).h));
    }
}

}  // namespace
