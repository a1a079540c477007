#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "log10.h"
#include "ratios.h"
#include "reference.h"
#include "series.h"

using rsexp::log10cr;

namespace {

// Checks log10 of each x, as `f` gives it, against the 113-bit reference;
// returns a message naming the first few inputs that are not rounded
// correctly or that the reference cannot judge, empty when none.
std::string misrounded(const std::vector<double>& xs, const std::function<double(double)>& f)
{
    std::ostringstream out;
    int bad = 0;
    for (const double x : xs) {
        const double got = f(x);
        const int verdict = reference::rounded_log10(x, got);
        if (verdict == 1) continue;
        if (++bad <= 5)
            out << std::hexfloat << "log10(" << x << ") = " << got
                << (verdict == 0 ? " is not the nearest double" : ": the reference cannot tell")
                << "\n";
    }
    if (bad > 0) out << bad << " of " << xs.size() << " inputs\n";
    return out.str();
}

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

}  // namespace

// A million inputs in four groups of 250,000: any positive finite double
// (every exponent, subnormals too); within 2^20 ulps of 1, where log10 is
// tiny and any cancellation would show; ratios' values between 1 and 1000;
// window lengths up to 2^31.
TEST(Log10, MillionInputsRoundedCorrectly)
{
    std::mt19937_64 gen(25);
    const auto uniform = [&] { return static_cast<double>(gen() >> 11) * 0x1p-53; };
    std::vector<double> xs;
    while (xs.size() < 250000) {
        const double x = std::bit_cast<double>(gen() >> 1);
        if (x > 0.0 && std::isfinite(x)) xs.push_back(x);
    }
    for (int k = 0; k < 250000; ++k) {
        const auto steps = static_cast<double>(static_cast<std::int64_t>(gen() % (1u << 21)) - (1 << 20));
        xs.push_back(1.0 + steps * (steps < 0 ? 0x1p-53 : 0x1p-52));
    }
    for (int k = 0; k < 250000; ++k) xs.push_back(std::pow(1000.0, uniform()));
    for (int k = 0; k < 250000; ++k) xs.push_back(static_cast<double>(3 + gen() % ((1u << 31) - 3)));
    EXPECT_EQ(misrounded(xs, log10cr), "");
}

// The slow path decides the inputs the fast one cannot, which random inputs
// seldom reach: it is checked alone, on inputs of every kind.
TEST(Log10, SlowPathAloneRoundedCorrectly)
{
    std::mt19937_64 gen(26);
    std::vector<double> xs = {1.0, 10.0, 1e22, 0x1p-1074, std::numeric_limits<double>::max(),
                              std::nextafter(1.0, 0.0), std::nextafter(1.0, 2.0), 0x1.6a09e667f3bcdp0};
    while (xs.size() < 20000) {
        const double x = std::bit_cast<double>(gen() >> 1);
        if (x > 0.0 && std::isfinite(x)) xs.push_back(x);
        xs.push_back(1.0 + static_cast<double>(gen() >> 40) * 0x1p-52);
    }
    EXPECT_EQ(misrounded(xs, rsexp::log10_detail::slow), "");
}

// The slow path alone on powers of ten and their neighbours. There its
// fixed-point value lies next to an integer, often just below it, so rounding
// carries into the next binade (2 - 2^-250 rounds to 2.0, whose exponent is
// one more). The fast path settles these inputs itself and never sends them
// here, so only a test of the slow path alone sees that carry.
TEST(Log10, SlowPathAtPowersOfTenAndTheirNeighbours)
{
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> xs;
    for (int k = -307; k <= 308; ++k) {
        const double x = std::stod("1e" + std::to_string(k));
        EXPECT_EQ(rsexp::log10_detail::slow(x), static_cast<double>(k)) << "1e" << k;
        xs.push_back(std::nextafter(x, 0.0));
        xs.push_back(std::nextafter(x, inf));
    }
    EXPECT_EQ(misrounded(xs, rsexp::log10_detail::slow), "");
}

// Every log10 the curve takes, lengths and ratios, on the curves of the Nile,
// walks, noise and integer runs: the curve's points are those values, and
// each is the correctly rounded one.
TEST(Log10, CurvesOfRealSeries)
{
    std::ifstream file(RSEXP_SOURCE_DIR "/examples/nile.txt");
    std::stringstream text;
    text << file.rdbuf();
    std::vector<std::vector<double>> all = {rsexp::scan(text.str())};
    ASSERT_EQ(all[0].size(), 100u);
    std::mt19937_64 gen(27);
    std::normal_distribution<double> normal;
    std::vector<double> walk, noise, runs;
    double at = 0.0;
    int level = 0;
    for (int k = 0; k < 400; ++k) {
        noise.push_back(normal(gen));
        walk.push_back(at += normal(gen));
        if (gen() % 5 == 0) level += static_cast<int>(gen() % 7) - 3;
        runs.push_back(level);
    }
    all.push_back(walk);
    all.push_back(noise);
    all.push_back(runs);
    for (const auto& series : all) {
        std::vector<rsexp::Plot> curve;
        std::vector<double> ratios, lengths;
        ASSERT_TRUE(curve_with_ratios(series, curve, ratios));
        for (std::size_t i = 0; i < curve.size(); ++i) {
            lengths.push_back(static_cast<double>(i + 3));
            EXPECT_EQ(bits(curve[i].x), bits(log10cr(lengths.back())));
            EXPECT_EQ(bits(curve[i].y), bits(log10cr(ratios[i])));
        }
        EXPECT_EQ(misrounded(lengths, log10cr), "");
        EXPECT_EQ(misrounded(ratios, log10cr), "");
    }
}

// The window lengths below 2^31 whose log10 lies nearest to a midpoint
// between two doubles, 2^-32 to 2^-30 ulp from it (`bench/log10_cases lengths
// 3 2147483648` searches them all), and inputs next to the fold of the
// reduction and the ends of its table.
TEST(Log10, HardestLengthsAndEdgesOfTheReduction)
{
    const std::vector<double> xs = {
        2050551621, 438793811, 1200770487, 1705377776, 152221029, 1522210290,  // 2^-32 to 2^-30 ulp
        0x1.6a00000000000p0, 0x1.69fffffffffffp0, 0x1.6a00000000001p0,  // the fold, 1 + 106/256
        0x1.0100000000000p0, 0x1.00fffffffffffp0, 0x1.ff00000000000p0, 0x1.fefffffffffffp0,
        0x1.fffffffffffffp-1, 0x1.fffffffffffffp0, 0x1p1023, 0x1.fffffffffffffp1023, 0x1p-1022,
        0x0.fffffffffffffp-1022, 0x0.0000000000001p-1022};
    EXPECT_EQ(misrounded(xs, log10cr), "");
    for (const double x : xs) EXPECT_EQ(bits(log10cr(x)), bits(rsexp::log10_detail::slow(x))) << x;
}

// 10^k for every k a normal double reaches: exactly k, also where 10^k is
// not a double (beyond 1e22 and below 1), since the nearest double is then
// closer to 10^k than half an ulp of k allows to tell.
TEST(Log10, PowersOfTenGiveExactIntegers)
{
    for (int k = -307; k <= 308; ++k) {
        const double x = std::stod("1e" + std::to_string(k));
        EXPECT_EQ(log10cr(x), static_cast<double>(k)) << "1e" << k;
    }
    EXPECT_EQ(bits(log10cr(1.0)), bits(0.0));  // +0, not -0
}

TEST(Log10, ValuesOutsideTheDomain)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(log10cr(0.0), -inf);
    EXPECT_EQ(log10cr(-0.0), -inf);
    EXPECT_EQ(log10cr(inf), inf);
    for (const double x : {-1.0, -0x1p-1074, -inf, std::numeric_limits<double>::quiet_NaN()}) {
        // One NaN whatever the input, so the curve's undefined points are
        // the same bits everywhere too.
        EXPECT_EQ(bits(log10cr(x)), bits(std::numeric_limits<double>::quiet_NaN())) << x;
    }
}
