// What the curve refuses and what it survives: values that are not finite,
// whichever kernel would read them, and hooks that throw while threads run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <random>
#include <stdexcept>
#include <vector>

#include "analysis.h"
#include "chunks.h"
#include "share.h"
#include "each_kernel.h"
#include "sweep.h"

using namespace rsexp;

namespace {

std::vector<double> noise(int n)
{
    std::mt19937_64 gen(11);
    std::normal_distribution<double> normal;
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v) x = normal(gen);
    return v;
}

class Refuses : public EachKernel {};

INSTANTIATE_TEST_SUITE_P(Each, Refuses, testing::ValuesIn(all_kernels), kernel_label);

}  // namespace

// An infinity in the second half of a series once sent the hull walks out of
// their arrays; a NaN gave a curve of NaN with no word. Every position of a
// group matters to the wide kernels, so the bad value is tried at the ends,
// in the middle and past it, with one thread and with several.
TEST_P(Refuses, ValuesThatAreNotFinite)
{
    constexpr int n = 300;
    const double bad[] = {std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};
    for (const double value : bad) {
        for (const int at : {0, 1, n / 2, n / 2 + 1, n - 2, n - 1}) {
            for (const unsigned threads : {1u, 3u}) {
                std::vector<double> series = noise(n);
                series[static_cast<std::size_t>(at)] = value;
                std::vector<Plot> out;
                EXPECT_EQ(curve(series, out, threads, Stop{}, Tick{}, GetParam()), Ending::not_finite)
                    << value << " at " << at << ", " << threads << " thread(s)";
                std::vector<Sums> nodes;
                EXPECT_EQ(part(series, 0, chunk_count(n), threads, nodes, Stop{}, Tick{}, GetParam()),
                          Ending::not_finite);
                EXPECT_TRUE(nodes.empty());
            }
        }
    }
}

// The largest finite magnitudes are values like any other.
TEST_P(Refuses, NothingFinite)
{
    std::vector<double> series = noise(200);
    series[3] = std::numeric_limits<double>::max();
    series[150] = -std::numeric_limits<double>::max();
    series[151] = std::numeric_limits<double>::denorm_min();
    std::vector<Plot> out;
    ASSERT_EQ(curve(series, out, 2, Stop{}, Tick{}, GetParam()), Ending::done);
    for (const Plot& p : out) EXPECT_TRUE(std::isfinite(p.y));
}

// A tick runs on the calling thread while workers run. If it throws, the
// workers must have ended before the exception leaves the curve (a running
// thread whose std::thread is destroyed ends the process): out of memory
// becomes Ending::no_memory, anything else comes out as it is. The series
// is long enough that the workers are still busy at the first tick.
TEST(Hooks, ThrowingTickOrStopEndsTheWorkersFirst)
{
    const std::vector<double> series = noise(30000);
    const struct {
        const char* name;
        Tick tick;
        Stop stop;
        bool out_of_memory;
    } cases[] = {
        {"tick out of memory", [](std::uint64_t) { throw std::bad_alloc(); }, Stop{}, true},
        {"stop out of memory", Tick{}, []() -> bool { throw std::bad_alloc(); }, true},
        {"tick throws", [](std::uint64_t) { throw std::runtime_error("tick"); }, Stop{}, false},
        {"stop throws", Tick{}, []() -> bool { throw std::runtime_error("stop"); }, false},
    };
    for (const auto& c : cases) {
        for (const unsigned threads : {1u, 2u, 5u}) {
            std::vector<Plot> out;
            if (c.out_of_memory) {
                EXPECT_EQ(curve(series, out, threads, c.stop, c.tick), Ending::no_memory) << c.name;
            } else {
                EXPECT_THROW(curve(series, out, threads, c.stop, c.tick), std::runtime_error) << c.name;
            }
        }
    }
}
