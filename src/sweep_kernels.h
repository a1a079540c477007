// What the sweep's kernels share: the working state of a group of starts, and
// one entry point a kernel. Each kernel is compiled in a file of its own for
// its instruction set (sweep_sse2.cpp, sweep_avx2.cpp, sweep_avx512.cpp,
// sweep_neon.cpp, sweep_wasm.cpp), and sweep.cpp picks one at run time. Only
// plain data is declared here, so no code compiled for one instruction set
// can be taken for another's.
#pragma once

#include <cstdint>

#include "sweep.h"

// WebAssembly's 128-bit SIMD, where the page's build asks for it
// (-msimd128): its two-lane kernel stands for sse2, the one kernel that build
// has, since a WebAssembly module cannot ask the processor what it has.
#if !defined(RSEXP_WASM_KERNEL) && defined(__wasm_simd128__)
#define RSEXP_WASM_KERNEL 1
#endif

namespace rsexp::sweep {

constexpr int group = Sweep::group;
// The most windows a kernel handles at once; the values around a group are
// padded by as many.
constexpr int widest = 8;
// Room for each small hull of a window's points before the group's last start.
constexpr int small_size = group + 2;

// Window j of a group starts j values before the group's last start, so it is
// the shortest window at j = 0, and at any step the windows j, j + 1, ... have
// lengths len, len + 1, ...: their 1/len and their per-length sums lie in
// plain ascending order in memory.

// The growing windows, one entry a window: each window's first value c, the
// group's running sum w at its start, and its updating sums.
struct alignas(64) Windows {
    double c[group];
    double w[group];
    double sum[group];
    double mean[group];
    double squares[group];
};

// The extreme vertices that the windows last found on their small hulls, with
// the range of slopes m over which each stays the extreme (low <= m <= high);
// e is its index and top the index of the hull's last vertex.
struct alignas(64) Peaks {
    double k[group];
    double p[group];
    double low[group];
    double high[group];
    int e[group];
    int top[group];
};

struct alignas(64) Space {
    Windows win;
    // Each window's extreme vertex on the shared upper and lower hulls, as a
    // byte offset into the hull's vertices.
    std::int64_t high[group];
    std::int64_t low[group];
    Peaks left_high, left_low;
    // The group's values in reverse order, xr[widest + j] = x[last - j], with
    // zeros around them; the group's running sums left_p[j] at last - j.
    double xr[group + 2 * widest];
    double left_p[group];
    // R and S of the short windows of one length, before they are added in
    // the order of their starts.
    double short_r[group];
    double short_s[group];
    // Two small hulls a window, upper then lower; window j's are at
    // small[2 * small_size * j].
    Vertex small[2 * small_size * group];
    // The shared hulls, n + 3 vertices each.
    Vertex* upper = nullptr;
    Vertex* lower = nullptr;
};

using Run = void (*)(Space& space, const double* x, int n, int first, int count,
                     const double* inv, double* r, double* s);

void run_sse2(Space& space, const double* x, int n, int first, int count, const double* inv,
              double* r, double* s);
#ifdef RSEXP_WIDE_KERNELS
void run_avx2(Space& space, const double* x, int n, int first, int count, const double* inv,
              double* r, double* s);
void run_avx512(Space& space, const double* x, int n, int first, int count, const double* inv,
                double* r, double* s);
#endif
#ifdef RSEXP_WASM_KERNEL
void run_wasm(Space& space, const double* x, int n, int first, int count, const double* inv,
              double* r, double* s);
#endif
#ifdef RSEXP_NEON_KERNEL
void run_neon(Space& space, const double* x, int n, int first, int count, const double* inv,
              double* r, double* s);
#endif

// The entry point of a kernel this build has; sse2's for one it lacks.
Run entry(Kernel kernel);

}  // namespace rsexp::sweep
