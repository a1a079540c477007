// The sweep two windows at a time with SSE2, which every x86-64 has (and i686
// built with -msse2); one at a time elsewhere.

#include "fp_contract.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "sweep_lanes.h"

namespace rsexp::sweep {

namespace {

#ifdef __SSE2__
struct Sse2 {
    using D = __m128d;
    using M = __m128d;
    static constexpr int width = 2;
    // Unaligned loads and stores throughout: some 32-bit stacks and heaps do
    // not keep 16-byte alignment, and aligned data costs them nothing.
    static D load(const double* a) { return _mm_loadu_pd(a); }
    static void store(double* a, D v) { _mm_storeu_pd(a, v); }
    static D set1(double v) { return _mm_set1_pd(v); }
    static D zero() { return _mm_setzero_pd(); }
    static D add(D a, D b) { return _mm_add_pd(a, b); }
    static D sub(D a, D b) { return _mm_sub_pd(a, b); }
    static D mul(D a, D b) { return _mm_mul_pd(a, b); }
    static D sqrt(D a) { return _mm_sqrt_pd(a); }
    static D max(D a, D b) { return _mm_max_pd(a, b); }
    static D min(D a, D b) { return _mm_min_pd(a, b); }
    static D neg(D a) { return _mm_xor_pd(a, _mm_set1_pd(-0.0)); }
    static M lt(D a, D b) { return _mm_cmplt_pd(a, b); }
    static M gt(D a, D b) { return _mm_cmpgt_pd(a, b); }
    static M either(M a, M b) { return _mm_or_pd(a, b); }
    static unsigned bits(M a) { return static_cast<unsigned>(_mm_movemask_pd(a)); }
    static D keep(M m, D v) { return _mm_and_pd(m, v); }
    static D select(M m, D no, D yes) { return _mm_or_pd(_mm_and_pd(m, yes), _mm_andnot_pd(m, no)); }
    static M lanes_from(int l) { return _mm_cmpge_pd(_mm_set_pd(1.0, 0.0), _mm_set1_pd(l)); }
    // Each window's vertex as (k, p) and (in, out).
    // Moves each mark one vertex on, where `up` alone holds, or back, where
    // `down` alone holds.
    static void step_marks(std::int64_t* at, M up, M down)
    {
        const __m128i size = _mm_set1_epi64x(sizeof(Vertex));
        const __m128i on = _mm_castpd_si128(_mm_andnot_pd(down, up));
        const __m128i back = _mm_castpd_si128(_mm_andnot_pd(up, down));
        auto* a = reinterpret_cast<__m128i*>(at);
        const __m128i moved = _mm_add_epi64(_mm_loadu_si128(a), _mm_and_si128(on, size));
        _mm_storeu_si128(a, _mm_sub_epi64(moved, _mm_and_si128(back, size)));
    }
    static void put(Vertex* v, double k, double p, double in, double out)
    {
        _mm_storeu_pd(&v->k, _mm_set_pd(p, k));
        _mm_storeu_pd(&v->in, _mm_set_pd(out, in));
    }
    // Whether all the marks are equal, and the vertex they mark.
    static bool same(const std::int64_t* at) { return at[0] == at[1]; }
    static void vertex(const char* v, D& k, D& p, D& in, D& out)
    {
        const auto* a = reinterpret_cast<const Vertex*>(v);
        k = _mm_set1_pd(a->k);
        p = _mm_set1_pd(a->p);
        in = _mm_set1_pd(a->in);
        out = _mm_set1_pd(a->out);
    }
    static void vertices(const char* hull, const std::int64_t* at, D& k, D& p, D& in, D& out)
    {
        const auto* a = reinterpret_cast<const Vertex*>(hull + at[0]);
        const auto* b = reinterpret_cast<const Vertex*>(hull + at[1]);
        const D kp_a = _mm_loadu_pd(&a->k), kp_b = _mm_loadu_pd(&b->k);
        const D io_a = _mm_loadu_pd(&a->in), io_b = _mm_loadu_pd(&b->in);
        k = _mm_unpacklo_pd(kp_a, kp_b);
        p = _mm_unpackhi_pd(kp_a, kp_b);
        in = _mm_unpacklo_pd(io_a, io_b);
        out = _mm_unpackhi_pd(io_a, io_b);
    }
};
#else
struct Plain;
using Sse2 = One<Plain>;
#endif

}  // namespace

void run_sse2(Space& space, const double* x, int n, int first, int count, const double* inv,
              double* r, double* s)
{
    Lanes<Sse2>::run(space, x, n, first, count, inv, r, s);
}

}  // namespace rsexp::sweep
