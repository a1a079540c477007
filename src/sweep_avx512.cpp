// The sweep eight windows at a time with AVX-512 (foundation instructions
// only). This file alone is compiled for AVX-512, by the pragma below, and
// only for 64-bit x86 (elsewhere it is empty); sweep.cpp calls it only where
// the processor has AVX-512. AVX-512 has fused multiply-add, which
// fp_contract.h keeps out.
#include "fp_contract.h"

#include "sweep.h"

#ifdef RSEXP_WIDE_KERNELS
#ifdef __clang__
#include <immintrin.h>
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC target("avx512f")
#include <immintrin.h>
#endif

#include "sweep_lanes.h"

namespace rsexp::sweep {

namespace {

struct Avx512 {
    using D = __m512d;
    using M = __mmask8;
    static constexpr int width = 8;
    static D load(const double* a) { return _mm512_loadu_pd(a); }
    static void store(double* a, D v) { _mm512_storeu_pd(a, v); }
    static D set1(double v) { return _mm512_set1_pd(v); }
    static D zero() { return _mm512_setzero_pd(); }
    static D add(D a, D b) { return _mm512_add_pd(a, b); }
    static D sub(D a, D b) { return _mm512_sub_pd(a, b); }
    static D mul(D a, D b) { return _mm512_mul_pd(a, b); }
    static D sqrt(D a) { return _mm512_sqrt_pd(a); }
    static D max(D a, D b) { return _mm512_max_pd(a, b); }
    static D min(D a, D b) { return _mm512_min_pd(a, b); }
    static D neg(D a)
    {
        return _mm512_castsi512_pd(
            _mm512_xor_si512(_mm512_castpd_si512(a), _mm512_set1_epi64(INT64_MIN)));
    }
    static M lt(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
    static M gt(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    static M either(M a, M b) { return static_cast<M>(a | b); }
    static unsigned bits(M a) { return a; }
    static D keep(M m, D v) { return _mm512_maskz_mov_pd(m, v); }
    static D select(M m, D no, D yes) { return _mm512_mask_blend_pd(m, no, yes); }
    static M lanes_from(int l) { return static_cast<M>(l <= 0 ? 0xFF : (0xFF << l) & 0xFF); }
    // One 256-bit load a window, (k, p, in, out), and a 4 x 8 transpose: a
    // hardware gather of the same values is several times slower.
    static void step_marks(std::int64_t* at, M up, M down)
    {
        const __m512i size = _mm512_set1_epi64(sizeof(Vertex));
        __m512i a = _mm512_loadu_si512(at);
        a = _mm512_mask_add_epi64(a, static_cast<M>(up & ~down), a, size);
        a = _mm512_mask_sub_epi64(a, static_cast<M>(down & ~up), a, size);
        _mm512_storeu_si512(at, a);
    }
    static void put(Vertex* v, double k, double p, double in, double out)
    {
        _mm256_storeu_pd(&v->k, _mm256_setr_pd(k, p, in, out));
    }
    static bool same(const std::int64_t* at)
    {
        return _mm512_cmpeq_epi64_mask(_mm512_loadu_si512(at), _mm512_set1_epi64(at[0])) == 0xFF;
    }
    static void vertex(const char* v, D& k, D& p, D& in, D& out)
    {
        const auto* a = reinterpret_cast<const Vertex*>(v);
        k = _mm512_set1_pd(a->k);
        p = _mm512_set1_pd(a->p);
        in = _mm512_set1_pd(a->in);
        out = _mm512_set1_pd(a->out);
    }
    static void vertices(const char* hull, const std::int64_t* at, D& k, D& p, D& in, D& out)
    {
        const auto row = [&](int l) {
            return _mm256_loadu_pd(&reinterpret_cast<const Vertex*>(hull + at[l])->k);
        };
        const auto rows = [&](int l) {
            return _mm512_insertf64x4(_mm512_castpd256_pd512(row(l)), row(l + 4), 1);
        };
        const D z0 = rows(0), z1 = rows(1), z2 = rows(2), z3 = rows(3);
        // (k0 k1 in0 in1 k4 k5 in4 in5), (p0 p1 out0 out1 ...), and so on.
        const D kin01 = _mm512_unpacklo_pd(z0, z1), pout01 = _mm512_unpackhi_pd(z0, z1);
        const D kin23 = _mm512_unpacklo_pd(z2, z3), pout23 = _mm512_unpackhi_pd(z2, z3);
        const __m512i front = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
        const __m512i back = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
        k = _mm512_permutex2var_pd(kin01, front, kin23);
        in = _mm512_permutex2var_pd(kin01, back, kin23);
        p = _mm512_permutex2var_pd(pout01, front, pout23);
        out = _mm512_permutex2var_pd(pout01, back, pout23);
    }
};

}  // namespace

void run_avx512(Space& space, const double* x, int n, int first, int count, const double* inv,
                double* r, double* s)
{
    Lanes<Avx512>::run(space, x, n, first, count, inv, r, s);
}

}  // namespace rsexp::sweep

#ifdef __clang__
#pragma clang attribute pop
#endif
#endif  // RSEXP_WIDE_KERNELS
