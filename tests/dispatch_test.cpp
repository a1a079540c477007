// Which kernel the sweep may use. Every kernel gives the same bits, so a
// dispatch that wrongly refused one would pass every other test (its tests
// skip), and one that wrongly offered one would pass them too on any machine
// that has everything: the decision is checked here on each combination of
// the processor's and the operating system's bits instead.
#include <gtest/gtest.h>

#include <cstdint>

#include "sweep.h"

using namespace rsexp;

namespace {

// The register bits the dispatch reads, at the places Intel's manual gives
// them, and only those.
TEST(Dispatch, DecodesTheDocumentedBits)
{
    using F = cpu::Features;
    const struct {
        const char* name;
        int leaf;  // 1: leaf 1 ECX, 7: leaf 7 EBX, 0: XCR0
        int at;
        bool F::*field;
    } bits[] = {
        {"OSXSAVE", 1, 27, &F::osxsave},
        {"AVX2", 7, 5, &F::avx2},
        {"AVX512F", 7, 16, &F::avx512f},
        {"SSE state", 0, 1, &F::sse_state},
        {"YMM state", 0, 2, &F::ymm_state},
        {"opmask state", 0, 5, &F::opmask_state},
        {"ZMM_Hi256 state", 0, 6, &F::zmm_hi256_state},
        {"Hi16_ZMM state", 0, 7, &F::hi16_zmm_state},
    };
    constexpr std::uint32_t osxsave = std::uint32_t{1} << 27;
    // Every bit of each register alone (XCR0's with OSXSAVE): the named ones
    // turn on their field and nothing else, every other bit turns on nothing.
    for (const int leaf : {1, 7, 0}) {
        for (int at = 0; at < (leaf == 0 ? 64 : 32); ++at) {
            cpu::Registers r;
            r.max_leaf = 7;
            if (leaf == 1) r.leaf1_ecx = std::uint32_t{1} << at;
            if (leaf == 7) r.leaf7_ebx = std::uint32_t{1} << at;
            if (leaf == 0) {
                r.leaf1_ecx = osxsave;
                r.xcr0 = std::uint64_t{1} << at;
            }
            const F f = cpu::decode(r);
            const bool F::*want = nullptr;
            for (const auto& b : bits) {
                if (b.leaf == leaf && b.at == at) want = b.field;
            }
            for (const auto& b : bits) {
                const bool expected = b.field == want || (leaf == 0 && b.field == &F::osxsave);
                EXPECT_EQ(f.*b.field, expected)
                    << (leaf == 0 ? "XCR0" : leaf == 1 ? "leaf 1 ECX" : "leaf 7 EBX") << " bit "
                    << at << " alone: " << b.name;
            }
        }
    }

    // Leaf 7 means nothing on a processor whose highest leaf is below it,
    // and XCR0 nothing where XGETBV is not announced.
    cpu::Registers all;
    all.max_leaf = 6;
    all.leaf1_ecx = ~std::uint32_t{0};
    all.leaf7_ebx = ~std::uint32_t{0};
    all.xcr0 = ~std::uint64_t{0};
    F f = cpu::decode(all);
    EXPECT_FALSE(f.avx2 || f.avx512f);
    EXPECT_TRUE(f.osxsave && f.ymm_state && f.hi16_zmm_state);
    all.max_leaf = 7;
    all.leaf1_ecx = ~osxsave;
    f = cpu::decode(all);
    EXPECT_TRUE(f.avx2 && f.avx512f);
    EXPECT_FALSE(f.osxsave || f.sse_state || f.ymm_state || f.opmask_state ||
                 f.zmm_hi256_state || f.hi16_zmm_state);
    EXPECT_FALSE(cpu::decode({}).osxsave);  // no leaf 1 at all
}

// Each feature the wide kernels need, taken away from a processor and system
// that have everything: the kernels that need it must no longer run.
TEST(Dispatch, KernelsRunOnlyWithTheirInstructionsAndRegisterState)
{
    using F = cpu::Features;
    const F all{true, true, true, true, true, true, true, true};
    const struct {
        const char* lacking;
        bool F::*field;
        bool avx2, avx512;  // whether each still runs
    } cases[] = {
        {"nothing", nullptr, true, true},
        {"OSXSAVE", &F::osxsave, false, false},
        {"AVX2", &F::avx2, false, true},
        {"AVX512F", &F::avx512f, true, false},
        {"SSE state", &F::sse_state, false, false},
        {"YMM state", &F::ymm_state, false, false},
        {"opmask state", &F::opmask_state, true, false},
        {"ZMM_Hi256 state", &F::zmm_hi256_state, true, false},
        {"Hi16_ZMM state", &F::hi16_zmm_state, true, false},
    };
    for (const auto& c : cases) {
        F f = all;
        if (c.field) f.*c.field = false;
        EXPECT_TRUE(cpu::runs(Kernel::sse2, f)) << "lacking " << c.lacking;
        EXPECT_EQ(cpu::runs(Kernel::avx2, f), c.avx2) << "lacking " << c.lacking;
        EXPECT_EQ(cpu::runs(Kernel::avx512, f), c.avx512) << "lacking " << c.lacking;
        EXPECT_FALSE(cpu::runs(Kernel::neon, f)) << "lacking " << c.lacking;
    }
    // A processor of SSE2 only, and an AVX-512 one whose system saves only
    // the 256-bit state (XCR0 = 7), as older kernels and some hypervisors do.
    EXPECT_FALSE(cpu::runs(Kernel::avx2, F{}));
    EXPECT_FALSE(cpu::runs(Kernel::avx512, F{}));
    F ymm_only = all;
    ymm_only.opmask_state = ymm_only.zmm_hi256_state = ymm_only.hi16_zmm_state = false;
    EXPECT_TRUE(cpu::runs(Kernel::avx2, ymm_only));
    EXPECT_FALSE(cpu::runs(Kernel::avx512, ymm_only));
}

// The same decision on this machine's own registers, against the compiler's
// run-time library, which asks the processor and the system by itself.
TEST(Dispatch, ThisProcessorAsTheCompilerSeesIt)
{
#ifdef RSEXP_WIDE_KERNELS
    __builtin_cpu_init();
    const cpu::Features here = cpu::decode(cpu::read());
    EXPECT_EQ(cpu::runs(Kernel::avx2, here), __builtin_cpu_supports("avx2") != 0);
    EXPECT_EQ(cpu::runs(Kernel::avx512, here), __builtin_cpu_supports("avx512f") != 0);
    EXPECT_EQ(supported(Kernel::avx2), __builtin_cpu_supports("avx2") != 0);
    EXPECT_EQ(supported(Kernel::avx512), __builtin_cpu_supports("avx512f") != 0);
    EXPECT_GE(cpu::read().max_leaf, 1u);  // every x86-64 has leaf 1
#else
    EXPECT_FALSE(supported(Kernel::avx2) || supported(Kernel::avx512));
#endif
}

// Every 64-bit ARM processor has NEON, so there the NEON kernel is always
// the one: a dispatch that never offered it would otherwise pass every test,
// the NEON kernel's own tests skipping as on a processor that lacks it.
TEST(Dispatch, NeonOnEvery64BitArm)
{
#if defined(__aarch64__) && __SIZEOF_POINTER__ == 8
    EXPECT_TRUE(supported(Kernel::neon));
    EXPECT_EQ(best_kernel(), Kernel::neon);
#else
    EXPECT_FALSE(supported(Kernel::neon));
#endif
}

}  // namespace
