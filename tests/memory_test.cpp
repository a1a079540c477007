// Once a curve's threads run, nothing in them asks for memory: what the run
// needs is taken before they start, so running out of memory can only stop a
// run before its first window, and a run that fits under a memory limit fits
// under any larger one. Every allocation of this test program is counted
// by the thread that makes it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "analysis.h"
#include "sweep.h"

namespace {

std::atomic<std::thread::id> counted_thread{};
std::atomic<long> elsewhere{0};

void* allocate(std::size_t size, std::size_t align)
{
    if (std::this_thread::get_id() != counted_thread.load()) elsewhere.fetch_add(1);
    const std::size_t rounded = (size + align - 1) / align * align;
    void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, rounded ? rounded : align)
                                                 : std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t align)
{
    return allocate(size, static_cast<std::size_t>(align));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

using namespace rsexp;

// Allocations on any thread but the caller's: the workers', and the tree's
// nodes, which the worker that finishes a chunk adds up. Chunks of 4 blocks
// over 3 threads; N = 40,000 gives 157 chunks, so the tree grows 8 levels.
// Under an emulator, some 30 times slower, N = 10,000: 40 chunks, 6 levels.
#ifdef RSEXP_EMULATED
constexpr int big = 10000;
#else
constexpr int big = 40000;
#endif
TEST(Memory, WorkersAskForNone)
{
    std::mt19937_64 gen(3);
    std::normal_distribution<double> normal;
    for (const int n : {5, 70, 1000, big}) {
        std::vector<double> series(static_cast<std::size_t>(n));
        double x = 0;
        for (double& v : series) v = x += normal(gen);
        for (const unsigned threads : {1u, 3u}) {
            counted_thread.store(std::this_thread::get_id());
            elsewhere.store(0);
            std::vector<Plot> out;
            ASSERT_EQ(curve(series, out, threads, Stop{}, [](std::uint64_t) {}), Ending::done);
            EXPECT_EQ(elsewhere.load(), 0) << "N = " << n << ", " << threads << " thread(s)";
        }
    }
}
