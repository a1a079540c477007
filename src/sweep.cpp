#include "fp_contract.h"

#include "sweep.h"

#include <new>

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

bool supported(Kernel kernel)
{
#ifdef RSEXP_WIDE_KERNELS
    // The compiler's run-time library asks the processor, and the operating
    // system whether it saves the wide registers.
    __builtin_cpu_init();
#endif
    switch (kernel) {
    case Kernel::sse2:
        return true;
#ifdef RSEXP_WIDE_KERNELS
    case Kernel::avx2:
        return __builtin_cpu_supports("avx2") != 0;
    case Kernel::avx512:
        return __builtin_cpu_supports("avx512f") != 0;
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
        for (const Kernel k : {Kernel::avx512, Kernel::avx2, Kernel::neon}) {
            if (supported(k)) return k;
        }
        return Kernel::sse2;
    }();
    return best;
}

sweep::Run sweep::entry(Kernel kernel)
{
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
    default:
        return run_sse2;
    }
}

namespace {

constexpr std::align_val_t line{64};

}  // namespace

void Sweep::Free::operator()(sweep::Space* space) const
{
    ::operator delete(space->upper, line);
    ::operator delete(space->lower, line);
    delete space;
}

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
    sweep::entry(kernel_)(*space_, x, n, first, count, inv, r, s);
}

}  // namespace rsexp
