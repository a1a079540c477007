// Stopping a curve early through its Stop question.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "analysis.h"
#include "sweep.h"

using namespace rsexp;

namespace {

std::vector<double> walk(int n)
{
    std::mt19937_64 gen(5);
    std::normal_distribution<double> normal;
    std::vector<double> v;
    double x = 0;
    for (int i = 0; i < n; ++i) v.push_back(x += normal(gen));
    return v;
}

}  // namespace

TEST(Stop, AskedPartwayEndsTheRunAfterTheBlocksUnderWay)
{
    // 1.25 billion windows: seconds of work on any machine, stopped at the
    // first question, about 50 ms in.
    constexpr int n = 50000;
    constexpr unsigned threads = 2;
    const std::vector<double> series = walk(n);
    int asked = 0;
    std::uint64_t last = 0, at_stop = 0;
    std::vector<Plot> out;
    const Ending ending = curve(
        series, out, threads,
        [&] {
            ++asked;
            at_stop = last;
            return true;
        },
        [&](std::uint64_t done) { last = done; });
    EXPECT_EQ(ending, Ending::stopped);
    EXPECT_EQ(asked, 1);
    // The last tick reports what was done: at most the block each worker was
    // on, and one it may have taken just as the stop came.
    const auto block = static_cast<std::uint64_t>(Sweep::group) * n;
    EXPECT_LE(last, at_stop + 2 * threads * block);
    EXPECT_LT(last, window_count(n));
}

TEST(Stop, AnsweredNoChangesNothing)
{
    const std::vector<double> series = walk(8000);
    std::vector<Plot> plain, asked;
    ASSERT_TRUE(curve(series, plain, 2));
    ASSERT_EQ(curve(series, asked, 2, [] { return false; }), Ending::done);
    ASSERT_EQ(asked.size(), plain.size());
    EXPECT_EQ(std::memcmp(asked.data(), plain.data(), plain.size() * sizeof(Plot)), 0);
}
