/*
 * Picks which of the kernels compiled into the build runs the sweep, and owns the memory that
 * kernel works in. On 64-bit x86, processor registers are read raw, decoded into feature flags and
 * then judged, so the last two steps are plain functions of their input. The answer is computed
 * once and kept for the life of the process. A Sweep stores its kernel unchecked and looks up the
 * entry point on each run, so support must be settled before one is built.
 */
#include "fp_contract.h"

#include "sweep.h"

#include <cstdint>
#include <new>

#ifdef RSEXP_WIDE_KERNELS
#include <cpuid.h>
#endif

#include "sweep_kernels.h"

namespace rsexp {

const char* kernel_name(Kernel kernel)
{
    switch (kernel) {
    case Kernel::sse2:
        return "sse2";
    case Kernel::avx2:
        return "avx2";
    case Kernel::avx512:
        return "avx512";
    case Kernel::neon:
        return "neon";
    }
    return "?";
}

cpu::Features cpu::decode(const Registers& registers)
{
    const auto bit = [](std::uint64_t word, int at) { return ((word >> at) & 1) != 0; };
    Features f;
    f.osxsave = registers.max_leaf >= 1 && bit(registers.leaf1_ecx, 27);
    if (registers.max_leaf >= 7) {
        f.avx2 = bit(registers.leaf7_ebx, 5);
        f.avx512f = bit(registers.leaf7_ebx, 16);
    }
    // Without OSXSAVE the XCR0 value means nothing, so the state flags keep their false defaults.
    // With it, an xcr0 of 0x07 sets only the SSE and YMM flags, which allows avx2 but not avx512;
    // 0xE7 sets all five.
    if (f.osxsave) {
        f.sse_state = bit(registers.xcr0, 1);
        f.ymm_state = bit(registers.xcr0, 2);
        f.opmask_state = bit(registers.xcr0, 5);
        f.zmm_hi256_state = bit(registers.xcr0, 6);
        f.hi16_zmm_state = bit(registers.xcr0, 7);
    }
    return f;
}

bool cpu::runs(Kernel kernel, const Features& f)
{
    // AVX and AVX-512 code may run only where the system saves the registers
    // it uses: the 128- and 256-bit states for both, and AVX-512's three.
    const bool ymm = f.osxsave && f.sse_state && f.ymm_state;
    const bool zmm = ymm && f.opmask_state && f.zmm_hi256_state && f.hi16_zmm_state;
    switch (kernel) {
    case Kernel::sse2:
        return true;
    case Kernel::avx2:
        return ymm && f.avx2;
    case Kernel::avx512:
        return zmm && f.avx512f;
    case Kernel::neon:
        return false;
    }
    return false;
}

#ifdef RSEXP_WIDE_KERNELS
cpu::Registers cpu::read()
{
    Registers r;
    unsigned a = 0, b = 0, c = 0, d = 0;
    r.max_leaf = static_cast<std::uint32_t>(__get_cpuid_max(0, nullptr));  // int in clang's cpuid.h
    if (r.max_leaf >= 1) {
        __cpuid(1, a, b, c, d);
        r.leaf1_ecx = c;
    }
    // A leaf past the highest may return another leaf's data, so leaf7_ebx stays zero unless leaf
    // 7 exists.
    if (r.max_leaf >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        r.leaf7_ebx = b;
    }
    // XGETBV faults where leaf 1 does not announce it.
    if (decode(r).osxsave) {
        unsigned lo = 0, hi = 0;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        r.xcr0 = (std::uint64_t{hi} << 32) | lo;
    }
    return r;
}
#else
cpu::Registers cpu::read() { return {}; }
#endif

bool supported(Kernel kernel)
{
    switch (kernel) {
    case Kernel::sse2:
        return true;
#ifdef RSEXP_WIDE_KERNELS
    case Kernel::avx2:
    case Kernel::avx512: {
        static const cpu::Features here = cpu::decode(cpu::read());
        return cpu::runs(kernel, here);
    }
#else
    case Kernel::avx2:
    case Kernel::avx512:
        return false;
#endif
    case Kernel::neon:
#ifdef RSEXP_NEON_KERNEL
        return true;
#else
        return false;
#endif
    }
    return false;
}

Kernel best_kernel()
{
    static const Kernel best = [] {
        // Widest first, as the first supported kernel wins.
        for (const Kernel k : {Kernel::avx512, Kernel::avx2, Kernel::neon}) {
            if (supported(k)) return k;
        }
        return Kernel::sse2;
    }();
    return best;
}

sweep::Run sweep::entry(Kernel kernel)
{
    // A kernel without a case here, sse2 included, falls to the default, so the result is never
    // null.
    switch (kernel) {
#ifdef RSEXP_WIDE_KERNELS
    case Kernel::avx2:
        return run_avx2;
    case Kernel::avx512:
        return run_avx512;
#endif
#ifdef RSEXP_NEON_KERNEL
    case Kernel::neon:
        return run_neon;
#endif
#ifdef RSEXP_WASM_KERNEL
    default:
        return run_wasm;
#else
    default:
        return run_sse2;
#endif
    }
}

namespace {

constexpr std::align_val_t line{64};

}  // namespace

// The alignment must match the one given to operator new. Either hull may still be null, which
// operator delete accepts.
void Sweep::Free::operator()(sweep::Space* space) const
{
    ::operator delete(space->upper, line);
    ::operator delete(space->lower, line);
    delete space;
}

// space_ owns the Space before the hulls are allocated, so if either allocation throws, Free still
// releases what exists.
Sweep::Sweep(std::size_t n, Kernel kernel) : kernel_(kernel), space_(new sweep::Space{})
{
    // The hulls start on a cache line, so no vertex straddles two.
    const std::size_t bytes = sizeof(Vertex) * (n + 3);
    space_->upper = static_cast<Vertex*>(::operator new(bytes, line));
    space_->lower = static_cast<Vertex*>(::operator new(bytes, line));
}

Sweep::~Sweep() = default;

void Sweep::run(const double* x, int n, int first, int count, const double* inv, double* r,
                double* s)
{
    // Each run overwrites the shared space, so one Sweep must not run on two threads at once.
    sweep::entry(kernel_)(*space_, x, n, first, count, inv, r, s);
}

}  // namespace rsexp
