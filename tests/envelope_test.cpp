// The whole-curve test: its p, its band, and that they agree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "envelope.h"
#include "shuffle.h"

using namespace rsexp;

namespace {

// Uniform on [0, 1).
double uniform(Random& random)
{
    return static_cast<double>(random.next() >> 11) * 0x1p-53;
}

// Worked by hand, two lengths, three copies. At the second every curve is
// 10: left out, its band 10. At the first the values are s, 2, -2, 0.
TEST(Envelope, WorkedByHand)
{
    const std::vector<double> copies = {2, 10, -2, 10, 0, 10};
    // s = 0: the mean 0 itself, so T = 0, which every copy reaches.
    Envelope e = envelope(std::vector<double>{0, 10}, copies, 3);
    EXPECT_EQ(e.p, 1);
    EXPECT_EQ(e.mean[0], 0);
    EXPECT_EQ(e.mean[1], 10);
    EXPECT_EQ(e.low[1], 10);
    EXPECT_EQ(e.high[1], 10);
    // Fewer than 19 copies: no band where there is a spread.
    EXPECT_TRUE(std::isnan(e.low[0]) && std::isnan(e.high[0]));
    EXPECT_EQ(e.outside, 0);
    // s = 4: mean 1, deviations 3, 1, -3, -1, sd sqrt(20 / 3); the copy at
    // -2 is as far out as the series, a tie that counts: p = 2 / 4.
    e = envelope(std::vector<double>{4, 10}, copies, 3);
    EXPECT_EQ(e.mean[0], 1);
    EXPECT_EQ(e.p, 0.5);
    // s = 5: no copy as far out.
    EXPECT_EQ(envelope(std::vector<double>{5, 10}, copies, 3).p, 0.25);
    // No copies: the series is its own only rank.
    EXPECT_EQ(envelope(std::vector<double>{5, 10}, std::vector<double>{}, 0).p, 1);
}

// Every curve the same: nothing stands out, nothing is outside.
TEST(Envelope, AllCurvesTheSame)
{
    const std::vector<double> y = {0.1, 0.30000000000000004, 0.7, 1e-300, -3};
    for (const int count : {1, 19, 40}) {
        SCOPED_TRACE(count);
        std::vector<double> copies;
        for (int c = 0; c < count; ++c) copies.insert(copies.end(), y.begin(), y.end());
        const Envelope e = envelope(y, copies, count);
        EXPECT_EQ(e.p, 1);
        EXPECT_EQ(e.outside, 0);
        EXPECT_EQ(e.mean, y);
        EXPECT_EQ(e.low, y);
        EXPECT_EQ(e.high, y);
    }
}

// Curves a few ulps apart tie: that is rounding, not order (a constant
// series with one spike gives the same R/S wherever the spike is). Neither
// the series above all copies by ulps nor one copy off by ulps is ranked.
TEST(Envelope, RoundingTies)
{
    const std::vector<double> y = {0.25, 0.5, 0.75};
    for (const int count : {19, 50}) {
        SCOPED_TRACE(count);
        std::vector<double> copies;
        for (int c = 0; c < count; ++c)
            for (const double v : y) copies.push_back(std::nextafter(v, 0.0));
        copies[1] = std::nextafter(copies[1], 0.0);
        const Envelope e = envelope(y, copies, count);
        EXPECT_EQ(e.p, 1);
        EXPECT_EQ(e.outside, 0);
    }
    // A difference well beyond rounding is still ranked.
    std::vector<double> copies;
    for (int c = 0; c < 19; ++c) copies.insert(copies.end(), {0.25 - 1e-6 * c, 0.5, 0.75});
    const Envelope e = envelope(std::vector<double>{0.3, 0.5, 0.75}, copies, 19);
    EXPECT_EQ(e.p, 0.05);
    EXPECT_EQ(e.outside, 1);
}

// The smallest band, 19 copies at 0 .. 18: only the series beyond every
// copy has p = 1 / 20 = 0.05, and only then is it outside. At 18 the mean
// is 9.45, and the copies at 18 (a tie) and at 0 are as far out.
TEST(Envelope, NineteenCopies)
{
    std::vector<double> copies;
    for (int c = 0; c < 19; ++c) copies.push_back(c);  // one length
    struct Case {
        double s;
        double p;
        std::int64_t outside;
    };
    for (const Case c : {Case{100, 0.05, 1}, Case{-100, 0.05, 1}, Case{9, 1, 0},
                         Case{18, 0.15, 0}}) {
        SCOPED_TRACE(c.s);
        const Envelope e = envelope(std::vector<double>{c.s}, copies, 19);
        EXPECT_DOUBLE_EQ(e.p, c.p);
        EXPECT_EQ(e.outside, c.outside);
        EXPECT_LT(e.low[0], e.mean[0]);
        EXPECT_GT(e.high[0], e.mean[0]);
        EXPECT_EQ(e.outside > 0, c.s < e.low[0] || c.s > e.high[0]);
    }
}

// outside > 0 exactly when p <= 0.05, on curves full of ties: few distinct
// values, copy counts around the multiples of 20 where the allowed number
// of copies at or above the series changes, and series that repeat each
// copy in turn, so that one of them ties with the copy at the band's edge.
// There T_series = u exactly; the band's edges mean -+ u sd, rounded, can
// fall on either side of such a series, which is why `outside` is decided
// on |y - mean| / sd itself.
TEST(Envelope, OutsideExactlyWhenPAtMostFivePercent)
{
    Random random(3, 3);
    int flagged = 0, cases = 0;
    for (const int count : {19, 20, 21, 38, 39, 40, 59, 60, 99, 119}) {
        for (int trial = 0; trial < 60; ++trial) {
            const auto length = static_cast<std::size_t>(1 + random.below(4));
            // A few values around 0, where the rounding of the edges shows,
            // or (one trial in six) values that all differ.
            const std::uint64_t levels = trial % 6 == 0 ? 0 : 2 + random.below(5);
            const auto value = [&](std::uint64_t extra) {
                if (levels == 0) return uniform(random) - 0.5;
                return 0.1 * static_cast<double>(random.below(levels + extra)) - 0.2;
            };
            std::vector<double> copies(static_cast<std::size_t>(count) * length);
            for (double& v : copies) v = value(0);
            std::vector<double> y(length);
            for (int series = -2; series < count; ++series) {
                for (std::size_t i = 0; i < length; ++i) {
                    if (series == -2) y[i] = value(0);
                    else if (series == -1) y[i] = value(3) * 1.5;
                    else y[i] = copies[static_cast<std::size_t>(series) * length + i];
                }
                const Envelope e = envelope(y, copies, count);
                ++cases;
                flagged += e.outside > 0;
                ASSERT_EQ(e.outside > 0, e.p <= 0.05)
                    << count << " copies, trial " << trial << ", series " << series;
                const double rank = e.p * (count + 1);
                ASSERT_NEAR(rank, std::round(rank), 1e-9);
                ASSERT_GE(rank, 1);
                ASSERT_LE(rank, count + 1);
            }
        }
    }
    // Both sides of the equivalence were seen, each a hundred times and more.
    EXPECT_GT(flagged, 100);
    EXPECT_LT(flagged, cases - 100);
}

// One curve: a line with a random level and slope, and noise at each
// length, so that neighbouring lengths move together as in a real curve.
void draw_curve(Random& random, std::size_t length, double shift, double* out)
{
    const double level = uniform(random);
    const double slope = 0.5 + 0.1 * uniform(random);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = level + slope * static_cast<double>(i) / 10 + 0.2 * uniform(random) + shift;
}

// Series and copies drawn alike: every rank of the series equally likely,
// so p <= 0.05 one time in 20 and p <= 0.2 one time in 5, over 2,000 trials
// (the bounds are 4 binomial standard deviations out).
TEST(Envelope, ExactLevelForExchangeableCurves)
{
    const std::size_t length = 30;
    for (const int count : {19, 99}) {
        SCOPED_TRACE(count);
        Random random(11, static_cast<std::uint64_t>(count));
        int five = 0, twenty = 0, outside = 0;
        std::vector<double> y(length), copies(static_cast<std::size_t>(count) * length);
        for (int trial = 0; trial < 2000; ++trial) {
            draw_curve(random, length, 0, y.data());
            for (int c = 0; c < count; ++c)
                draw_curve(random, length, 0, copies.data() + static_cast<std::size_t>(c) * length);
            const Envelope e = envelope(y, copies, count);
            five += e.p <= 0.05;
            twenty += e.p <= 0.2;
            outside += e.outside > 0;
        }
        EXPECT_GE(five, 61);
        EXPECT_LE(five, 139);
        EXPECT_GE(twenty, 330);
        EXPECT_LE(twenty, 470);
        EXPECT_EQ(outside, five);
    }
}

// A curve well above the copies, at every length or at one.
TEST(Envelope, FlagsACurveOutOfLine)
{
    const std::size_t length = 30;
    const int count = 99;
    Random random(12, 0);
    std::vector<double> copies(static_cast<std::size_t>(count) * length);
    for (int c = 0; c < count; ++c)
        draw_curve(random, length, 0, copies.data() + static_cast<std::size_t>(c) * length);
    std::vector<double> y(length);
    draw_curve(random, length, 2, y.data());
    Envelope e = envelope(y, copies, count);
    EXPECT_EQ(e.p, 0.01);
    EXPECT_EQ(e.outside, static_cast<std::int64_t>(length));
    for (std::size_t i = 0; i < length; ++i) EXPECT_GT(y[i], e.high[i]) << i;

    draw_curve(random, length, 0, y.data());
    y[7] += 3;
    e = envelope(y, copies, count);
    EXPECT_EQ(e.p, 0.01);
    EXPECT_EQ(e.outside, 1);
    EXPECT_GT(y[7], e.high[7]);
}

// A length where a curve is not a number is left out; the others still tell.
TEST(Envelope, LengthsWithoutANumber)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const int count = 19;
    std::vector<double> copies;
    for (int c = 0; c < count; ++c) {
        copies.push_back(c);
        copies.push_back(c == 4 ? nan : c);
        copies.push_back(c == 5 ? inf : c);
    }
    const Envelope e = envelope(std::vector<double>{50, -1000, 1000}, copies, count);
    EXPECT_EQ(e.p, 0.05);
    EXPECT_EQ(e.outside, 1);
    EXPECT_TRUE(std::isnan(e.mean[1]) && std::isnan(e.low[1]) && std::isnan(e.high[1]));
    EXPECT_TRUE(std::isnan(e.mean[2]));
    const Envelope all_nan = envelope(std::vector<double>{nan}, std::vector<double>(19, 1.0), 19);
    EXPECT_EQ(all_nan.p, 1);
    EXPECT_EQ(all_nan.outside, 0);
}

TEST(Envelope, SizesMustMatch)
{
    EXPECT_THROW(envelope(std::vector<double>{1, 2}, std::vector<double>{1, 2, 3}, 2),
                 std::invalid_argument);
    EXPECT_THROW(envelope(std::vector<double>{1}, std::vector<double>{}, -1), std::invalid_argument);
}

}  // namespace

// The whole-curve test keeps every copy's curve, count * (n - 2) doubles, up
// to 1 GiB of them: a million copies of 136 values fit, of 137 they do not.
TEST(Envelope, CurvesFitTheBudget)
{
    EXPECT_TRUE(curves_fit(136, 1000000));
    EXPECT_FALSE(curves_fit(137, 1000000));
    EXPECT_TRUE(curves_fit(4, 1000000));
    EXPECT_FALSE(curves_fit(2147483647, 10));
}
