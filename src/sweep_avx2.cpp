// The sweep four windows at a time with AVX2. This file alone is compiled
// for AVX2, by the pragma below, and only for 64-bit x86 (elsewhere it is
// empty); sweep.cpp calls it only where the processor has AVX2.
#include "fp_contract.h"

#include "sweep.h"

#ifdef RSEXP_WIDE_KERNELS
#ifdef __clang__
#include <immintrin.h>
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC target("avx2")
#include <immintrin.h>
#endif

#include "sweep_lanes.h"

namespace rsexp::sweep {

namespace {

struct Avx2 {
    using D = __m256d;
    using M = __m256d;
    static constexpr int width = 4;
    static D load(const double* a) { return _mm256_loadu_pd(a); }
    static void store(double* a, D v) { _mm256_storeu_pd(a, v); }
    static D set1(double v) { return _mm256_set1_pd(v); }
    static D zero() { return _mm256_setzero_pd(); }
    static D add(D a, D b) { return _mm256_add_pd(a, b); }
    static D sub(D a, D b) { return _mm256_sub_pd(a, b); }
    static D mul(D a, D b) { return _mm256_mul_pd(a, b); }
    static D sqrt(D a) { return _mm256_sqrt_pd(a); }
    static D max(D a, D b) { return _mm256_max_pd(a, b); }
    static D min(D a, D b) { return _mm256_min_pd(a, b); }
    static D neg(D a) { return _mm256_xor_pd(a, _mm256_set1_pd(-0.0)); }
    static M lt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    static M gt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static M either(M a, M b) { return _mm256_or_pd(a, b); }
    static unsigned bits(M a) { return static_cast<unsigned>(_mm256_movemask_pd(a)); }
    static D keep(M m, D v) { return _mm256_and_pd(m, v); }
    static D select(M m, D no, D yes) { return _mm256_blendv_pd(no, yes, m); }
    static M lanes_from(int l)
    {
        return _mm256_cmp_pd(_mm256_setr_pd(0.0, 1.0, 2.0, 3.0), _mm256_set1_pd(l), _CMP_GE_OQ);
    }
    // The (k, p) halves of windows 0 and 2 in one register and of 1 and 3 in
    // another interleave into k and p; the (in, out) halves likewise.
    static void step_marks(std::int64_t* at, M up, M down)
    {
        const __m256i size = _mm256_set1_epi64x(sizeof(Vertex));
        const __m256i on = _mm256_castpd_si256(_mm256_andnot_pd(down, up));
        const __m256i back = _mm256_castpd_si256(_mm256_andnot_pd(up, down));
        auto* a = reinterpret_cast<__m256i*>(at);
        const __m256i moved = _mm256_add_epi64(_mm256_loadu_si256(a), _mm256_and_si256(on, size));
        _mm256_storeu_si256(a, _mm256_sub_epi64(moved, _mm256_and_si256(back, size)));
    }
    static void put(Vertex* v, double k, double p, double in, double out)
    {
        _mm256_storeu_pd(&v->k, _mm256_setr_pd(k, p, in, out));
    }
    static bool same(const std::int64_t* at)
    {
        const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        return _mm256_movemask_pd(_mm256_castsi256_pd(
                   _mm256_cmpeq_epi64(e, _mm256_set1_epi64x(at[0])))) == 0xF;
    }
    static void vertex(const char* v, D& k, D& p, D& in, D& out)
    {
        const auto* a = reinterpret_cast<const Vertex*>(v);
        k = _mm256_broadcast_sd(&a->k);
        p = _mm256_broadcast_sd(&a->p);
        in = _mm256_broadcast_sd(&a->in);
        out = _mm256_broadcast_sd(&a->out);
    }
    // Two doubles from a and two from b. A function rather than a lambda: a
    // lambda's conversion to a function pointer would be compiled without
    // the file's AVX2, and GCC warns that its AVX return changes the ABI.
    static D pair(const double* a, const double* b)
    {
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(a)), _mm_loadu_pd(b), 1);
    }
    static void vertices(const char* hull, const std::int64_t* at, D& k, D& p, D& in, D& out)
    {
        const auto* v0 = reinterpret_cast<const Vertex*>(hull + at[0]);
        const auto* v1 = reinterpret_cast<const Vertex*>(hull + at[1]);
        const auto* v2 = reinterpret_cast<const Vertex*>(hull + at[2]);
        const auto* v3 = reinterpret_cast<const Vertex*>(hull + at[3]);
        const D kp02 = pair(&v0->k, &v2->k), kp13 = pair(&v1->k, &v3->k);
        const D io02 = pair(&v0->in, &v2->in), io13 = pair(&v1->in, &v3->in);
        k = _mm256_unpacklo_pd(kp02, kp13);
        p = _mm256_unpackhi_pd(kp02, kp13);
        in = _mm256_unpacklo_pd(io02, io13);
        out = _mm256_unpackhi_pd(io02, io13);
    }
};

}  // namespace

void run_avx2(Space& space, const double* x, int n, int first, int count, const double* inv,
              double* r, double* s)
{
    Lanes<Avx2>::run(space, x, n, first, count, inv, r, s);
}

}  // namespace rsexp::sweep

#ifdef __clang__
#pragma clang attribute pop
#endif
#endif  // RSEXP_WIDE_KERNELS
