// All windows that begin at a few neighbouring positions of the series.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// The kernels this build has besides sse2: the wide ones on 64-bit x86 with
// GCC or Clang (each file compiled for its instruction set by a pragma of its
// own), NEON on 64-bit ARM. Any other processor takes the portable path.
// 64-bit Windows keeps the stack 16-byte aligned, and GCC spills 32- and
// 64-byte registers there with aligned moves unless the assembler makes them
// unaligned (-Wa,-muse-unaligned-vector-move, which CMake's MinGW build gives
// the wide kernels' files and announces with RSEXP_UNALIGNED_VECTOR_MOVES): a
// GCC build for Windows without it (R's) keeps to SSE2.
#if !defined(RSEXP_WIDE_KERNELS) && defined(__x86_64__) && __SIZEOF_POINTER__ == 8 && \
    (defined(__GNUC__) || defined(__clang__)) &&                                     \
    (!defined(_WIN32) || defined(__clang__) || defined(RSEXP_UNALIGNED_VECTOR_MOVES))
#define RSEXP_WIDE_KERNELS 1
#endif
#if !defined(RSEXP_NEON_KERNEL) && defined(__aarch64__) && __SIZEOF_POINTER__ == 8
#define RSEXP_NEON_KERNEL 1
#endif

namespace rsexp {

// A vertex of a convex hull of running sums, with the slopes of the edges
// that lead to it and away from it: it is the hull's extreme in the direction
// of every slope m with out <= m <= in. 32 bytes, read with one 256-bit load
// by the wide kernels.
struct Vertex {
    double k;  // position
    double p;  // running sum
    double in;
    double out;
};

// The code that handles the windows of a group: the same operations in the
// same order in each, so the same bits, on 2, 4 or 8 windows at a time.
// sse2 runs everywhere: on every x86-64 (and on i686 built with -msse2) two
// windows at a time, elsewhere as plain scalar code, one at a time. avx2 and
// avx512 are built only for x86-64 and run only where the processor and the
// operating system support them; neon is built only for 64-bit ARM, where
// every processor has it.
enum class Kernel { sse2, avx2, avx512, neon };

inline constexpr Kernel all_kernels[] = {Kernel::sse2, Kernel::avx2, Kernel::avx512,
                                         Kernel::neon};

const char* kernel_name(Kernel kernel);

// Whether this build has the kernel and this processor can run it.
bool supported(Kernel kernel);

// What the processor and the operating system say about the wide kernels'
// instructions. Asking and deciding are kept apart, so that the decision can
// be tested on every combination, not only on the machine at hand.
namespace cpu {

// The registers the dispatch reads: the highest basic CPUID leaf (leaf 0's
// EAX), leaf 1's ECX, leaf 7 subleaf 0's EBX, and XCR0 as XGETBV gives it.
struct Registers {
    std::uint32_t max_leaf = 0;
    std::uint32_t leaf1_ecx = 0;
    std::uint32_t leaf7_ebx = 0;
    std::uint64_t xcr0 = 0;
};

// The bits of those registers that matter. A processor may have an
// instruction set whose registers the operating system does not save on a
// task switch (an old kernel, a hypervisor that hides them): then the
// instructions are not to be used, however CPUID lists them.
struct Features {
    bool osxsave = false;    // leaf 1 ECX bit 27: XGETBV is there, XCR0 is set up
    bool avx2 = false;       // leaf 7 EBX bit 5
    bool avx512f = false;    // leaf 7 EBX bit 16
    bool sse_state = false;  // XCR0 bit 1: the 128-bit registers
    bool ymm_state = false;  // XCR0 bit 2: the upper halves of the 256-bit ones
    bool opmask_state = false;     // XCR0 bit 5: AVX-512's mask registers
    bool zmm_hi256_state = false;  // XCR0 bit 6: the upper halves of zmm0-15
    bool hi16_zmm_state = false;   // XCR0 bit 7: zmm16-31
};

// The bits at their documented places. Leaf 7 counts only when the highest
// leaf reaches it, XCR0 only when leaf 1 says XGETBV may be used.
Features decode(const Registers& registers);

// Whether a processor and system with these features run the kernel: sse2
// always, avx2 and avx512 as Intel's manual says to check them, neon never
// (no x86 processor has it; 64-bit ARM's always does, decided by the build).
bool runs(Kernel kernel, const Features& features);

// This processor's registers; all zero where the build has no wide kernels.
Registers read();

}  // namespace cpu

// The widest kernel this processor runs, found once.
Kernel best_kernel();

namespace sweep {
struct Space;
}

// Grows the windows of up to `group` neighbouring starts side by side, one
// series value at a time. From the last start of the group on, their running
// sums share one pair of convex hulls, so the hull work, and the branches no
// processor can foresee, are paid once for the group.
class Sweep {
public:
    static constexpr int group = 64;

    // Room for series of up to n values. `kernel` must be supported.
    Sweep(std::size_t n, Kernel kernel);
    ~Sweep();
    Sweep(const Sweep&) = delete;
    Sweep& operator=(const Sweep&) = delete;

    // For each start first .. first + count - 1 (1 <= count <= group) of
    // x[0..n), adds R and S of every window of length 3 and more to r[len]
    // and s[len]. Windows of one length are added in the order of their
    // starts. `inv[len]` holds 1.0 / len. r and s have room for
    // n - first + 1 entries.
    void run(const double* x, int n, int first, int count, const double* inv, double* r,
             double* s);

private:
    struct Free {
        void operator()(sweep::Space* space) const;
    };
    Kernel kernel_;
    std::unique_ptr<sweep::Space, Free> space_;
};

}  // namespace rsexp
