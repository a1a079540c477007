// copies(): the thread machinery over any maker of copies.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "analysis.h"
#include "copies.h"
#include "shuffle.h"

using namespace rsexp;

namespace {

std::vector<double> walk(int n)
{
    std::vector<double> x(static_cast<std::size_t>(n));
    double level = 0;
    Random random(5, 0);
    for (auto& v : x) {
        level += static_cast<double>(random.below(1000)) / 100.0 - 4.995;
        v = level;
    }
    return x;
}

std::uint64_t bits(double v)
{
    return std::bit_cast<std::uint64_t>(v);
}

// Copy k's H and curve are those of curve() on the maker's copy k, bit for
// bit, on one thread (each copy spread over the threads), on two (a copy on
// each) and with fewer copies than threads; the ticks count every window.
TEST(Copies, AsEachCopyAlone)
{
    const std::vector<double> series = walk(400);
    const Maker make = [&](std::uint64_t k, std::vector<double>& out) {
        shuffle(series, 3, 21, k, out);
    };
    struct Case {
        int count;
        unsigned threads;
    };
    for (const Case c : {Case{9, 1}, Case{9, 2}, Case{1, 2}}) {
        SCOPED_TRACE(testing::Message() << c.count << " copies, " << c.threads << " threads");
        std::vector<double> want_h, want_curves;
        for (int k = 0; k < c.count; ++k) {
            std::vector<double> copy;
            make(static_cast<std::uint64_t>(k), copy);
            std::vector<Plot> points;
            ASSERT_TRUE(curve(copy, points, 1));
            want_h.push_back(slope(points));
            for (const Plot& p : points) want_curves.push_back(p.y);
        }
        std::vector<double> h, curves;
        double last = 0;
        ASSERT_EQ(copies(400, c.count, make, c.threads, h, &curves, Stop{},
                         [&](double done) { last = done; }),
                  Ending::done);
        EXPECT_EQ(last, static_cast<double>(c.count) * static_cast<double>(window_count(400)));
        ASSERT_EQ(h.size(), want_h.size());
        for (std::size_t k = 0; k < h.size(); ++k) EXPECT_EQ(bits(h[k]), bits(want_h[k])) << k;
        ASSERT_EQ(curves.size(), want_curves.size());
        for (std::size_t i = 0; i < curves.size(); ++i)
            ASSERT_EQ(bits(curves[i]), bits(want_curves[i])) << i;
        // Without curves, the same H.
        std::vector<double> alone;
        ASSERT_EQ(copies(400, c.count, make, c.threads, alone, nullptr, Stop{}), Ending::done);
        EXPECT_EQ(alone, h);
    }
}

TEST(Copies, Stops)
{
    const std::vector<double> series = walk(3000);
    const Maker make = [&](std::uint64_t k, std::vector<double>& out) {
        shuffle(series, 1, 0, k, out);
    };
    std::vector<double> h;
    // At once, and once a few copies are done; side by side and one by one.
    for (const int count : {40, 1}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(copies(3000, count, make, 2, h, nullptr, [] { return true; }), Ending::stopped);
        std::atomic<int> made{0};
        const Maker counting = [&](std::uint64_t k, std::vector<double>& out) {
            made.fetch_add(1);
            make(k, out);
        };
        EXPECT_EQ(copies(3000, count, counting, 2, h, nullptr,
                         [&] { return made.load() >= 3 || count == 1; }),
                  Ending::stopped);
        EXPECT_LT(made.load(), 40);
    }
}

// Endings of copies that cannot be computed, and exceptions, are those of
// the first such copy in copy order, whatever the threads, and no worker is
// left running (the test would crash at exit otherwise).
TEST(Copies, FailuresOfTheMaker)
{
    const std::vector<double> series = walk(300);
    struct Case {
        int count;
        unsigned threads;
    };
    for (const Case c : {Case{12, 1}, Case{12, 2}, Case{12, 3}, Case{1, 2}}) {
        SCOPED_TRACE(testing::Message() << c.count << " copies, " << c.threads << " threads");
        const std::uint64_t bad = c.count == 1 ? 0 : 5;
        std::vector<double> h;
        const Maker no_memory = [&](std::uint64_t k, std::vector<double>& out) {
            shuffle(series, 1, 0, k, out);
            if (k == bad) throw std::bad_alloc();
        };
        EXPECT_EQ(copies(300, c.count, no_memory, c.threads, h, nullptr, Stop{}),
                  Ending::no_memory);
        // An infinity in copy 5, memory out in copy 7: copy 5 tells.
        const Maker infinite = [&](std::uint64_t k, std::vector<double>& out) {
            shuffle(series, 1, 0, k, out);
            if (k == bad) out[3] = std::numeric_limits<double>::infinity();
            if (k == bad + 2) throw std::bad_alloc();
        };
        EXPECT_EQ(copies(300, c.count, infinite, c.threads, h, nullptr, Stop{}),
                  Ending::not_finite);
        const Maker throws = [&](std::uint64_t k, std::vector<double>& out) {
            shuffle(series, 1, 0, k, out);
            if (k == bad) throw std::runtime_error("copy " + std::to_string(k));
            if (k > bad) throw std::bad_alloc();
        };
        try {
            copies(300, c.count, throws, c.threads, h, nullptr, Stop{});
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), ("copy " + std::to_string(bad)).c_str());
        }
        const Maker short_copy = [&](std::uint64_t k, std::vector<double>& out) {
            shuffle(series, 1, 0, k, out);
            out.pop_back();
        };
        EXPECT_THROW(copies(300, c.count, short_copy, c.threads, h, nullptr, Stop{}),
                     std::length_error);
    }
}

// A stop or tick that throws comes out once the workers have ended.
TEST(Copies, ThrowingStopAndTick)
{
    const std::vector<double> series = walk(3000);
    const Maker make = [&](std::uint64_t k, std::vector<double>& out) {
        shuffle(series, 1, 0, k, out);
    };
    std::vector<double> h;
    for (const int count : {20, 1}) {
        EXPECT_THROW(copies(3000, count, make, 2, h, nullptr,
                            []() -> bool { throw std::runtime_error("stop"); }),
                     std::runtime_error);
        EXPECT_THROW(copies(3000, count, make, 2, h, nullptr, Stop{},
                            [](double) { throw std::runtime_error("tick"); }),
                     std::runtime_error);
        EXPECT_EQ(copies(3000, count, make, 2, h, nullptr, Stop{},
                         [](double) { throw std::bad_alloc(); }),
                  Ending::no_memory);
    }
}

TEST(Copies, NothingToCompute)
{
    const Maker never = [](std::uint64_t, std::vector<double>&) { FAIL(); };
    std::vector<double> h = {1, 2}, curves = {3};
    EXPECT_EQ(copies(100, 0, never, 2, h, &curves, Stop{}), Ending::done);
    EXPECT_TRUE(h.empty());
    EXPECT_TRUE(curves.empty());
    h = {1};
    EXPECT_EQ(copies(3, 5, never, 2, h, nullptr, Stop{}), Ending::done);
    EXPECT_TRUE(h.empty());
}

}  // namespace
