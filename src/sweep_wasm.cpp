// The sweep two windows at a time with WebAssembly's 128-bit SIMD, for the
// page's build (emscripten with -msimd128); empty elsewhere. The same
// operations in the same order as the SSE2 kernel, so the same bits:
// WebAssembly's own f64x2.max and min give NaN when either operand is NaN and
// order -0 below +0, where the sweep's rule is "the second operand unless the
// first is strictly beyond it"; pmax and pmin are that rule with their
// operands swapped (pmax(b, a) is b < a ? a : b).
#include "fp_contract.h"

#include "sweep_kernels.h"

#ifdef RSEXP_WASM_KERNEL
#include <wasm_simd128.h>

#include "sweep_lanes.h"

namespace rsexp::sweep {

namespace {

struct Wasm {
    using D = v128_t;
    using M = v128_t;
    static constexpr int width = 2;
    static D load(const double* a) { return wasm_v128_load(a); }
    static void store(double* a, D v) { wasm_v128_store(a, v); }
    static D set1(double v) { return wasm_f64x2_splat(v); }
    static D zero() { return wasm_f64x2_splat(0.0); }
    static D add(D a, D b) { return wasm_f64x2_add(a, b); }
    static D sub(D a, D b) { return wasm_f64x2_sub(a, b); }
    static D mul(D a, D b) { return wasm_f64x2_mul(a, b); }
    static D sqrt(D a) { return wasm_f64x2_sqrt(a); }
    static D max(D a, D b) { return wasm_f64x2_pmax(b, a); }
    static D min(D a, D b) { return wasm_f64x2_pmin(b, a); }
    static D neg(D a) { return wasm_f64x2_neg(a); }
    static M lt(D a, D b) { return wasm_f64x2_lt(a, b); }
    static M gt(D a, D b) { return wasm_f64x2_gt(a, b); }
    static M either(M a, M b) { return wasm_v128_or(a, b); }
    // Bit l set where lane l is.
    static unsigned bits(M a) { return static_cast<unsigned>(wasm_i64x2_bitmask(a)); }
    static D keep(M m, D v) { return wasm_v128_and(m, v); }
    static D select(M m, D no, D yes) { return wasm_v128_bitselect(yes, no, m); }
    static M lanes_from(int l) { return wasm_i64x2_ge(wasm_i64x2_make(0, 1), wasm_i64x2_splat(l)); }
    static void step_marks(std::int64_t* at, M up, M down)
    {
        const v128_t size = wasm_i64x2_splat(static_cast<std::int64_t>(sizeof(Vertex)));
        const v128_t on = wasm_v128_andnot(up, down);
        const v128_t back = wasm_v128_andnot(down, up);
        const v128_t moved = wasm_i64x2_add(wasm_v128_load(at), wasm_v128_and(on, size));
        wasm_v128_store(at, wasm_i64x2_sub(moved, wasm_v128_and(back, size)));
    }
    static void put(Vertex* v, double k, double p, double in, double out)
    {
        wasm_v128_store(&v->k, wasm_f64x2_make(k, p));
        wasm_v128_store(&v->in, wasm_f64x2_make(in, out));
    }
    static bool same(const std::int64_t* at) { return at[0] == at[1]; }
    static void vertex(const char* v, D& k, D& p, D& in, D& out)
    {
        const auto* a = reinterpret_cast<const Vertex*>(v);
        k = wasm_v128_load64_splat(&a->k);
        p = wasm_v128_load64_splat(&a->p);
        in = wasm_v128_load64_splat(&a->in);
        out = wasm_v128_load64_splat(&a->out);
    }
    // Each window's vertex as (k, p) and (in, out), interleaved.
    static void vertices(const char* hull, const std::int64_t* at, D& k, D& p, D& in, D& out)
    {
        const auto* a = reinterpret_cast<const Vertex*>(hull + at[0]);
        const auto* b = reinterpret_cast<const Vertex*>(hull + at[1]);
        const D kp_a = wasm_v128_load(&a->k), kp_b = wasm_v128_load(&b->k);
        const D io_a = wasm_v128_load(&a->in), io_b = wasm_v128_load(&b->in);
        k = wasm_i64x2_shuffle(kp_a, kp_b, 0, 2);
        p = wasm_i64x2_shuffle(kp_a, kp_b, 1, 3);
        in = wasm_i64x2_shuffle(io_a, io_b, 0, 2);
        out = wasm_i64x2_shuffle(io_a, io_b, 1, 3);
    }
};

}  // namespace

void run_wasm(Space& space, const double* x, int n, int first, int count, const double* inv,
              double* r, double* s)
{
    Lanes<Wasm>::run(space, x, n, first, count, inv, r, s);
}

}  // namespace rsexp::sweep
#endif  // RSEXP_WASM_KERNEL
