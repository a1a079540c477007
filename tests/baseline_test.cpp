// Shuffled copies and where a series' H falls among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "analysis.h"
#include "baseline.h"
#include "progress.h"
#include "shuffle.h"

using namespace rsexp;

namespace {

std::vector<double> walk(int n)
{
    std::vector<double> x(static_cast<std::size_t>(n));
    double level = 0;
    Random random(42, 0);
    for (auto& v : x) {
        level += static_cast<double>(random.below(1000)) / 100.0 - 4.995;
        v = level;
    }
    return x;
}

TEST(Shuffle, KeepsTheValuesAndTheBlocks)
{
    struct Case {
        int n;
        std::int64_t block;
    };
    for (const Case c : {Case{10, 1}, Case{101, 1}, Case{100, 10}, Case{103, 10}, Case{40, 7}}) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " block " << c.block);
        std::vector<double> series(static_cast<std::size_t>(c.n));
        for (int i = 0; i < c.n; ++i) series[static_cast<std::size_t>(i)] = i;
        std::vector<double> copy;
        shuffle(series, c.block, 7, 3, copy);
        ASSERT_EQ(copy.size(), series.size());
        EXPECT_NE(copy, series);
        std::vector<double> sorted = copy;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, series);
        // Every value that starts a block of the series is followed by the
        // rest of its block, in order.
        for (std::size_t i = 0; i < copy.size(); ++i) {
            const auto v = static_cast<std::int64_t>(copy[i]);
            if (v % c.block != 0) continue;
            for (std::int64_t j = 1; j < c.block && v + j < c.n; ++j)
                ASSERT_EQ(copy[i + static_cast<std::size_t>(j)], static_cast<double>(v + j));
        }
    }
}

TEST(Shuffle, SameSeedAndIndexSameCopy)
{
    const std::vector<double> series = walk(200);
    std::vector<double> a, b, c, d;
    shuffle(series, 5, 11, 4, a);
    shuffle(series, 5, 11, 4, b);
    shuffle(series, 5, 11, 5, c);
    shuffle(series, 5, 12, 4, d);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, d);
}

// Every result below the bound, each about equally often, also for a bound
// just above 2^63, where nearly half the words are drawn again.
TEST(Random, BelowIsUniform)
{
    Random random(1, 2);
    std::vector<int> seen(3);
    for (int i = 0; i < 30000; ++i) ++seen[random.below(3)];
    for (const int count : seen) EXPECT_NEAR(count, 10000, 400);  // about 5 sd
    const std::uint64_t big = (std::uint64_t{1} << 63) + 1;
    int low = 0;
    for (int i = 0; i < 10000; ++i) {
        const std::uint64_t r = random.below(big);
        ASSERT_LT(r, big);
        low += r < big / 2;
    }
    EXPECT_NEAR(low, 5000, 250);
    EXPECT_EQ(random.below(1), 0u);
}

std::uint64_t bits(double v)
{
    return std::bit_cast<std::uint64_t>(v);
}

// Copy k's H is the H of shuffle(k), whatever the thread count, and so is
// its curve.
TEST(Baseline, SameBitsForAnyThreadCount)
{
    const std::vector<double> series = walk(300);
    const Shuffles shuffles{12, 4, 9};
    std::vector<double> expected;
    std::vector<double> expected_curves;
    for (int k = 0; k < shuffles.count; ++k) {
        std::vector<double> copy;
        shuffle(series, shuffles.block, shuffles.seed, static_cast<std::uint64_t>(k), copy);
        std::vector<Plot> points;
        ASSERT_TRUE(curve(copy, points, 1));
        expected.push_back(slope(points));
        for (const Plot& p : points) expected_curves.push_back(p.y);
    }
    for (const unsigned threads : {1u, 2u, 3u, 16u}) {
        SCOPED_TRACE(threads);
        std::vector<double> h, curves;
        double last = 0;
        ASSERT_EQ(baseline(series, shuffles, threads, h, &curves, Stop{},
                           [&](double done) { last = done; }),
                  Ending::done);
        ASSERT_EQ(h.size(), expected.size());
        for (std::size_t k = 0; k < h.size(); ++k) EXPECT_EQ(bits(h[k]), bits(expected[k])) << k;
        ASSERT_EQ(curves.size(), expected_curves.size());
        for (std::size_t i = 0; i < curves.size(); ++i)
            ASSERT_EQ(bits(curves[i]), bits(expected_curves[i])) << i;
        EXPECT_EQ(last, 12.0 * static_cast<double>(window_count(300)));
    }
}

TEST(Baseline, StopsAndRefuses)
{
    const std::vector<double> series = walk(2000);
    std::vector<double> h;
    // Copies side by side, and one copy spread over more threads than copies.
    for (const int count : {50, 1}) {
        EXPECT_EQ(baseline(series, Shuffles{count, 1, 0}, 2, h, nullptr, [] { return true; }),
                  Ending::stopped)
            << count;
    }
    std::vector<double> bad = walk(10);
    bad[4] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(baseline(bad, Shuffles{10, 1, 0}, 2, h, nullptr, Stop{}), Ending::not_finite);
}

// The run's windows and their share in percent, also where the count of
// windows passes 2^64: N = 8,589,932 with a million copies.
TEST(Baseline, ProgressPastTwoToTheSixtyFour)
{
    const std::int64_t n = 8589932;
    const double windows = static_cast<double>(window_count(n));
    const double total = run_windows(n, 1000000);
    EXPECT_GT(total, 18446744073709551616.0);
    EXPECT_EQ(total, windows * 1000001.0);
    EXPECT_EQ(percent(0, total), 0);
    EXPECT_EQ(percent(windows, total), 0);             // the series' curve alone
    EXPECT_EQ(percent(windows * 500001.0, total), 50);  // half the copies too
    EXPECT_EQ(percent(total * 0.999, total), 99);
    EXPECT_EQ(percent(total, total), 100);
    EXPECT_EQ(run_windows(300, 12), 13.0 * static_cast<double>(window_count(300)));
    EXPECT_EQ(percent(0, 0), 100);
}

TEST(Baseline, TimeLeft)
{
    const struct {
        double elapsed_ms, done, total;
        const char* says;
    } cases[] = {
        {1999, 50, 100, ""},  // too early to tell the pace
        {5000, 0, 100, ""},
        {4000, 10, 100, "about 36 s left"},
        {60000, 40, 100, "about 2 min left"},
        {60000, 6, 100, "about 16 min left"},
        {30000, 0.5, 100, "about 1 h 40 min left"},
        {3000, 0.005, 100, "about 16 h 40 min left"},
        {65000, 1, 100, "about 1 h 47 min left"},
        {7000, 100, 100, "about 0 s left"},
    };
    for (const auto& c : cases) EXPECT_EQ(time_left(c.elapsed_ms, c.done, c.total), c.says);
}

TEST(Standing, FiguresOfTheCopies)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 1 .. 5 in a scrambled order with a copy that gave no H.
    const std::vector<double> copies = {3, 5, nan, 1, 4, 2};
    const Standing s = standing(4, copies);
    EXPECT_EQ(s.counted, 5);
    EXPECT_EQ(s.mean, 3);
    EXPECT_DOUBLE_EQ(s.sd, std::sqrt(2.5));
    EXPECT_DOUBLE_EQ(s.low, 1.1);   // 0.025 * 4 = 0.1 of the way from 1 to 2
    EXPECT_DOUBLE_EQ(s.high, 4.9);  // 3.9: 0.9 of the way from 4 to 5
    EXPECT_EQ(s.reach, 2);          // 4 and 5: a tie counts as reaching H
    EXPECT_DOUBLE_EQ(s.p, 3.0 / 6.0);
    EXPECT_EQ(standing(6, copies).reach, 0);
    EXPECT_DOUBLE_EQ(standing(6, copies).p, 1.0 / 6.0);
    EXPECT_EQ(standing(0, copies).reach, 5);
    EXPECT_TRUE(std::isnan(standing(nan, copies).p));

    EXPECT_EQ(standing(4, copies).ties, 1);

    struct Case {
        double q;
        double want;
    };
    const std::vector<double> sorted = {10, 20, 30, 40};
    for (const Case c : {Case{0, 10}, Case{1, 40}, Case{0.5, 25}, Case{1.0 / 3, 20}})
        EXPECT_DOUBLE_EQ(quantile(sorted, c.q), c.want) << c.q;
}

// Copies a few ulp from the series' H tie with it and reach it, whichever
// side rounding put them on; copies beyond the tolerance do not.
TEST(Standing, TiesWithinTheTolerance)
{
    const double h = 0.507129303524434;
    const double ulp = std::nextafter(h, 1.0) - h;
    std::vector<double> copies;
    for (int i = -5; i <= 5; ++i) copies.push_back(h + i * ulp);
    const double apart = 1e-6;  // clearly a different H
    copies.push_back(h - apart);
    copies.push_back(h + apart);
    Standing s = standing(h, copies);
    EXPECT_EQ(s.counted, 13);
    EXPECT_EQ(s.ties, 11);
    EXPECT_EQ(s.reach, 12);  // the ties and the one above
    EXPECT_DOUBLE_EQ(s.p, 13.0 / 14.0);
    EXPECT_FALSE(s.below);

    // Just inside and just outside the tolerance, for an H above 1 too.
    for (const double at : {h, 2.5, -3.0}) {
        SCOPED_TRACE(at);
        const double tie = tolerance(at);
        EXPECT_EQ(tie, 1e-9 * std::max(std::fabs(at), 1.0));
        const std::vector<double> edge = {at - 0.9 * tie, at + 0.9 * tie, at - 1.1 * tie,
                                          at + 1.1 * tie};
        s = standing(at, edge);
        EXPECT_EQ(s.ties, 2);
        EXPECT_EQ(s.reach, 3);
    }

    // Every copy a rounding above the series' H: the series' H is not below
    // the 2.5 % point, and every copy reaches it (p = 1, not 1 / (K + 1)).
    const std::vector<double> above(50, h + 3 * ulp);
    s = standing(h, above);
    EXPECT_FALSE(s.below);
    EXPECT_EQ(s.reach, 50);
    EXPECT_EQ(s.ties, 50);
    EXPECT_DOUBLE_EQ(s.p, 1.0);
    const std::vector<double> far_above(50, h + apart);
    EXPECT_TRUE(standing(h, far_above).below);
    EXPECT_EQ(standing(h, far_above).ties, 0);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(standing(nan, copies).ties, 0);
    EXPECT_FALSE(standing(nan, copies).below);
}

TEST(Band, PerLengthOverTheCopies)
{
    // Two lengths, five copies: copy c gives c + 1 at the first, 10 (c + 1)
    // at the second.
    std::vector<double> curves;
    for (int c = 0; c < 5; ++c) {
        curves.push_back(c + 1);
        curves.push_back(10 * (c + 1));
    }
    const std::vector<Band> rows = band(curves, 5);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_DOUBLE_EQ(rows[0].mean, 3);
    EXPECT_DOUBLE_EQ(rows[0].low, 1.1);
    EXPECT_DOUBLE_EQ(rows[1].high, 49);
}

}  // namespace
