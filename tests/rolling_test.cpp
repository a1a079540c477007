#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "analysis.h"
#include "numtext.h"
#include "rolling.h"

using rsexp::Ending;
using rsexp::Plot;
using rsexp::rolling;

namespace {

// The series the agreement is checked on: the shapes where a sliding sum or
// a window's own R and S could go wrong.
std::vector<double> family(const std::string& name, int n)
{
    std::mt19937_64 gen(11);
    std::normal_distribution<double> normal;
    std::vector<double> v(static_cast<std::size_t>(n));
    double walk = 0.0;
    for (int i = 0; i < n; ++i) {
        const double e = normal(gen);
        walk += e;
        double& x = v[static_cast<std::size_t>(i)];
        if (name == "walk") x = walk;
        if (name == "noise") x = e;
        if (name == "offset") x = 1e9 + e;               // large against its spread
        if (name == "repeats") x = std::floor(e * 0.7);  // few distinct values, equal runs
        if (name == "spikes") x = i % 97 == 0 ? 1e6 : (i % 5 == 0 ? 1.0 : 0.0);
        if (name == "scales") x = e * std::pow(10.0, 6.0 * i / n);  // 1 to 1e6 across it
    }
    if (name == "repeats") {
        for (int i = n / 4; i < n / 4 + n / 10; ++i) v[static_cast<std::size_t>(i)] = 3.0;  // constant
    }
    return v;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

// Every window's H is the H of the library's own curve of that window, to
// the six digits the report prints, and its curve agrees point by point.
TEST(Rolling, EveryWindowAgreesWithItsCurve)
{
    for (const char* name : {"walk", "noise", "offset", "repeats", "spikes", "scales"}) {
        const std::vector<double> x = family(name, 2000);
        for (const int w : {4, 10, 200}) {
            std::vector<double> h;
            std::vector<Plot> curves;
            ASSERT_EQ(rolling(x, w, 1, 2, h, {}, {}, &curves), Ending::done);
            ASSERT_EQ(h.size(), x.size() - static_cast<std::size_t>(w) + 1);
            int differ = 0;
            for (std::size_t k = 0; k < h.size(); ++k) {
                std::vector<Plot> want;
                ASSERT_TRUE(rsexp::curve(std::vector<double>(x.begin() + static_cast<std::ptrdiff_t>(k),
                                                             x.begin() + static_cast<std::ptrdiff_t>(k) + w),
                                         want, 1));
                // Where H is a rounding residue next to zero (a window of a
                // few equal values), its digits say nothing.
                const double want_slope = rsexp::slope(want);
                const std::string got_h = rsexp::real_text(h[k]);
                const std::string want_h = rsexp::real_text(want_slope);
                const bool residue = std::fabs(h[k]) < 1e-12 && std::fabs(want_slope) < 1e-12;
                if (got_h != want_h && !residue && ++differ <= 3)
                    ADD_FAILURE() << name << " W=" << w << " window " << k << ": " << got_h
                                  << " against " << want_h;
                for (std::size_t i = 0; i < want.size(); ++i) {
                    const Plot& p = curves[k * want.size() + i];
                    ASSERT_EQ(p.x, want[i].x);
                    if (std::isnan(want[i].y)) {
                        ASSERT_TRUE(std::isnan(p.y)) << name << " W=" << w << " window " << k;
                    } else {
                        ASSERT_NEAR(p.y, want[i].y, 1e-12) << name << " W=" << w << " window " << k;
                    }
                }
            }
            EXPECT_EQ(differ, 0) << name << " W=" << w;
        }
    }
}

// The sums are exact, so a window's figures do not depend on how it was
// reached: after any number of slides, from scratch, in any thread's
// stretch, every step and thread count gives the same bits.
TEST(Rolling, SameBitsHoweverAWindowIsReached)
{
    const std::vector<double> x = family("walk", 3000);
    const int w = 60;
    std::vector<double> one;
    ASSERT_EQ(rolling(x, w, 1, 1, one), Ending::done);
    for (const unsigned threads : {2u, 3u, 7u}) {
        std::vector<double> h;
        ASSERT_EQ(rolling(x, w, 1, threads, h), Ending::done);
        EXPECT_TRUE(same_bits(h, one)) << threads << " threads";
    }
    for (const int step : {2, 7, 15, 60, 1000}) {
        std::vector<double> h;
        ASSERT_EQ(rolling(x, w, step, 2, h), Ending::done);
        ASSERT_EQ(h.size(), (x.size() - w) / static_cast<std::size_t>(step) + 1);
        std::vector<double> want;
        for (std::size_t k = 0; k < h.size(); ++k) want.push_back(one[k * static_cast<std::size_t>(step)]);
        EXPECT_TRUE(same_bits(h, want)) << "step " << step;
    }
}

// A million slides: sampled windows hold exactly the figures of the same
// values taken alone, so nothing drifted.
TEST(Rolling, NoDriftOverAMillionSteps)
{
    std::mt19937_64 gen(3);
    std::normal_distribution<double> normal;
    std::vector<double> x(1000000);
    double walk = 1e6;
    for (double& v : x) v = walk += normal(gen);
    const int w = 40;
    std::vector<double> h;
    ASSERT_EQ(rolling(x, w, 1, 2, h), Ending::done);
    for (std::size_t k = 0; k < h.size(); k += 99991) {
        std::vector<double> alone;
        ASSERT_EQ(rolling(std::span<const double>(x).subspan(k, w), w, 1, 1, alone), Ending::done);
        ASSERT_EQ(alone.size(), 1u);
        EXPECT_EQ(std::memcmp(&alone[0], &h[k], sizeof(double)), 0) << "window " << k;
    }
}

TEST(Rolling, CountsAndRefusals)
{
    EXPECT_EQ(rsexp::rolling_count(100, 50, 1), 51);
    EXPECT_EQ(rsexp::rolling_count(100, 50, 7), 8);
    EXPECT_EQ(rsexp::rolling_count(100, 100, 3), 1);
    EXPECT_EQ(rsexp::rolling_count(99, 100, 1), 0);
    EXPECT_EQ(rsexp::rolling_count(100, 3, 1), 0);
    std::vector<double> h;
    std::vector<double> x = family("noise", 100);
    x[60] = std::nan("");
    EXPECT_EQ(rolling(x, 10, 1, 2, h), Ending::not_finite);
    x[60] = 0.0;
    int asked = 0;
    std::vector<double> big = family("noise", 200000);
    EXPECT_EQ(rolling(big, 2000, 1, 2, h, [&] { return ++asked >= 2; }), Ending::stopped);
}
