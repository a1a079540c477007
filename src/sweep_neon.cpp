// The sweep two windows at a time with NEON, which every 64-bit ARM processor
// has; built for aarch64 only. The same operations in the same order as the
// SSE2 kernel, so the same bits, with two catches:
// - NEON's own max and min (fmax, fmin) give +0 for (-0, +0) and NaN when
//   either operand is NaN, where the sweep's rule is "the second operand
//   unless the first is strictly beyond it"; they are written here as a
//   comparison and a select instead.
// - GCC for aarch64 fuses a*b+c into one rounding unless told not to, as
//   fp_contract.h does for every file of the library (tests/fused.cmake
//   checks the library).
#include "fp_contract.h"

#include "sweep.h"

#ifdef RSEXP_NEON_KERNEL
#include <arm_neon.h>

#include "sweep_lanes.h"

namespace rsexp::sweep {

namespace {

struct Neon {
    using D = float64x2_t;
    using M = uint64x2_t;
    static constexpr int width = 2;
    static D load(const double* a) { return vld1q_f64(a); }
    static void store(double* a, D v) { vst1q_f64(a, v); }
    static D set1(double v) { return vdupq_n_f64(v); }
    static D zero() { return vdupq_n_f64(0.0); }
    static D add(D a, D b) { return vaddq_f64(a, b); }
    static D sub(D a, D b) { return vsubq_f64(a, b); }
    static D mul(D a, D b) { return vmulq_f64(a, b); }
    static D sqrt(D a) { return vsqrtq_f64(a); }
    static D max(D a, D b) { return vbslq_f64(vcgtq_f64(a, b), a, b); }
    static D min(D a, D b) { return vbslq_f64(vcltq_f64(a, b), a, b); }
    static D neg(D a) { return vnegq_f64(a); }
    static M lt(D a, D b) { return vcltq_f64(a, b); }
    static M gt(D a, D b) { return vcgtq_f64(a, b); }
    static M either(M a, M b) { return vorrq_u64(a, b); }
    // Bit l set where lane l is.
    static unsigned bits(M a)
    {
        const uint64x2_t top = vshrq_n_u64(a, 63);
        return static_cast<unsigned>(vgetq_lane_u64(top, 0) | (vgetq_lane_u64(top, 1) << 1));
    }
    static D keep(M m, D v) { return vreinterpretq_f64_u64(vandq_u64(m, vreinterpretq_u64_f64(v))); }
    static D select(M m, D no, D yes) { return vbslq_f64(m, yes, no); }
    static M lanes_from(int l)
    {
        static constexpr std::int64_t lane[2] = {0, 1};
        return vcgeq_s64(vld1q_s64(lane), vdupq_n_s64(l));
    }
    static void step_marks(std::int64_t* at, M up, M down)
    {
        const int64x2_t size = vdupq_n_s64(sizeof(Vertex));
        const int64x2_t on = vreinterpretq_s64_u64(vbicq_u64(up, down));
        const int64x2_t back = vreinterpretq_s64_u64(vbicq_u64(down, up));
        const int64x2_t moved = vaddq_s64(vld1q_s64(at), vandq_s64(on, size));
        vst1q_s64(at, vsubq_s64(moved, vandq_s64(back, size)));
    }
    static void put(Vertex* v, double k, double p, double in, double out)
    {
        vst1q_f64(&v->k, vsetq_lane_f64(p, vdupq_n_f64(k), 1));
        vst1q_f64(&v->in, vsetq_lane_f64(out, vdupq_n_f64(in), 1));
    }
    static bool same(const std::int64_t* at) { return at[0] == at[1]; }
    static void vertex(const char* v, D& k, D& p, D& in, D& out)
    {
        const auto* a = reinterpret_cast<const Vertex*>(v);
        k = vld1q_dup_f64(&a->k);
        p = vld1q_dup_f64(&a->p);
        in = vld1q_dup_f64(&a->in);
        out = vld1q_dup_f64(&a->out);
    }
    // Each window's vertex as (k, p) and (in, out), interleaved.
    static void vertices(const char* hull, const std::int64_t* at, D& k, D& p, D& in, D& out)
    {
        const auto* a = reinterpret_cast<const Vertex*>(hull + at[0]);
        const auto* b = reinterpret_cast<const Vertex*>(hull + at[1]);
        const D kp_a = vld1q_f64(&a->k), kp_b = vld1q_f64(&b->k);
        const D io_a = vld1q_f64(&a->in), io_b = vld1q_f64(&b->in);
        k = vzip1q_f64(kp_a, kp_b);
        p = vzip2q_f64(kp_a, kp_b);
        in = vzip1q_f64(io_a, io_b);
        out = vzip2q_f64(io_a, io_b);
    }
};

}  // namespace

void run_neon(Space& space, const double* x, int n, int first, int count, const double* inv,
              double* r, double* s)
{
    Lanes<Neon>::run(space, x, n, first, count, inv, r, s);
}

}  // namespace rsexp::sweep
#endif  // RSEXP_NEON_KERNEL
