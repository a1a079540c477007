// The sweep of a group of starts, written once for any number of windows at a
// time. Each kernel's file includes this with its own lane type and is
// compiled for its own instruction set. Everything here is a member of a
// class template of that lane type, so no function compiled for one
// instruction set can stand in for another's at link time; for the same
// reason nothing here calls an inline function of the standard library.
//
// A lane type L handles L::width windows at once: a vector D of doubles, a
// mask M, and the operations below, each of which rounds exactly as the
// scalar operation does. Every kernel does the same operations in the same
// order on each window, so all of them give the same bits.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "sweep_kernels.h"

namespace rsexp::sweep {

// One window at a time, in any kernel: the windows left over when the count
// is not a multiple of the width, and the first two lengths. `Kernel` only
// keeps each kernel's copy apart.
template <class Kernel>
struct One {
    using D = double;
    using M = bool;
    static constexpr int width = 1;
    static D load(const double* a) { return *a; }
    static void store(double* a, D v) { *a = v; }
    static D set1(double v) { return v; }
    static D zero() { return 0.0; }
    static D add(D a, D b) { return a + b; }
    static D sub(D a, D b) { return a - b; }
    static D mul(D a, D b) { return a * b; }
    static D sqrt(D a) { return std::sqrt(a); }
    // As the processor's max and min: the second operand unless the first
    // is strictly beyond it.
    static D max(D a, D b) { return a > b ? a : b; }
    static D min(D a, D b) { return a < b ? a : b; }
    static D neg(D a) { return -a; }
    static M lt(D a, D b) { return a < b; }
    static M gt(D a, D b) { return a > b; }
    static M either(M a, M b) { return a || b; }
    static unsigned bits(M a) { return a ? 1U : 0U; }
    static D keep(M m, D v) { return m ? v : 0.0; }
    static D select(M m, D no, D yes) { return m ? yes : no; }
    static M lanes_from(int l) { return l <= 0; }
    // Whether all the marks are on one vertex (one window's always are), and
    // that vertex, or each mark's vertex.
    static bool same(const std::int64_t*) { return true; }
    static void vertex(const char* at, D& k, D& p, D& in, D& out)
    {
        const auto* v = reinterpret_cast<const Vertex*>(at);
        k = v->k;
        p = v->p;
        in = v->in;
        out = v->out;
    }
    static void vertices(const char* hull, const std::int64_t* at, D& k, D& p, D& in, D& out)
    {
        vertex(hull + at[0], k, p, in, out);
    }
    // Moves each mark one vertex on, where `up` alone holds, or back, where
    // `down` alone holds.
    static void step_marks(std::int64_t* at, M up, M down)
    {
        constexpr auto size = static_cast<std::int64_t>(sizeof(Vertex));
        if (up != down) at[0] += up ? size : -size;
    }
    static void put(Vertex* v, double k, double p, double in, double out) { *v = {k, p, in, out}; }
};

template <class Wide>
class Lanes {
public:
    // The windows of starts first .. first + count - 1; see Sweep::run.
    static void run(Space& sp, const double* x, int n, int first, int count, const double* inv,
                    double* r, double* s);

private:
    using Single = One<Wide>;
    static constexpr double inf = __builtin_inf();

    // Moves e to the vertex of s[0..t] with the largest p - k*m. Along the
    // hull these values rise while the edge slopes exceed m and fall after,
    // so stepping to a better neighbour while there is one finds the largest;
    // from a window's previous extreme, whose m has moved little, it rarely
    // takes a step. Guards keep it inside: the edge into the first vertex is
    // vertical and the edge out of the last goes straight down.
    static void walk(const Vertex* s, int t, double m, int& e)
    {
        if (t < e) e = t;
        if (s[e].out > m) {
            do ++e;
            while (s[e].out > m);
        } else if (s[e].in < m) {
            do --e;
            while (s[e].in < m);
        }
    }

    // One upper hull of points (k, p), built left to right as a stack; the
    // last vertex is also held in locals. The upper hull of the running sums
    // gives their largest deviation from a line, the upper hull of their
    // negatives the smallest.
    class Chain {
    public:
        // Starts the hull with the point (k, p) in `stack`.
        Chain(Vertex* stack, double k, double p) : s_(stack), k_(k), p_(p), in_(inf)
        {
            Wide::put(s_, k, p, inf, -inf);
        }

        void push(double k, double p)
        {
            // The last vertex goes while it is not above the line from the
            // one before it to the new point. A vertex that goes is left with
            // an empty slope range, so no window can take it for its extreme.
            // Each vertex is written whole, in one store where the kernel
            // reads it with one load, so the read need not wait for the
            // pieces to reach the cache.
            while (in_ * (k - k_) <= p - p_) {
                Wide::put(s_ + t_, k_, p_, -inf, inf);
                --t_;
                k_ = s_[t_].k;
                p_ = s_[t_].p;
                in_ = s_[t_].in;
            }
            const double slope = (p - p_) / (k - k_);
            Wide::put(s_ + t_, k_, p_, in_, slope);
            ++t_;
            Wide::put(s_ + t_, k, p, slope, -inf);
            k_ = k;
            p_ = p;
            in_ = slope;
        }

        const Vertex* data() const { return s_; }
        int top() const { return t_; }

    private:
        Vertex* s_;
        double k_, p_, in_;  // the last vertex
        int t_ = 0;          // its index
    };

    struct Hulls {
        const Chain& up;
        const Chain& down;
    };

    // The value p - k*m of the windows' extreme vertices on a shared hull.
    // The hull grows and loses vertices at its right end as values arrive,
    // so the check reads the vertex now at each window's mark: it is still
    // the extreme if m lies in its slope range (a vertex that was dropped has
    // an empty range). Most often, for trending data, a window's extreme is
    // the hull's last vertex, replaced at every value by a newer one at the
    // same index, and passes the check without a walk. Most walks are one
    // step, taken by all the windows at once without a branch each; a
    // window that is still out of range walks on its own.
    template <class L>
    static typename L::D mark(const Chain& chain, std::int64_t* at, typename L::D m)
    {
        using D = typename L::D;
        const auto* hull = reinterpret_cast<const char*>(chain.data());
        D k, p, in, out;
        // Neighbouring windows mostly share their extreme: then one vertex
        // is read for all of them.
        if (L::same(at)) {
            L::vertex(hull + at[0], k, p, in, out);
        } else {
            L::vertices(hull, at, k, p, in, out);
        }
        const auto up = L::lt(m, out), down = L::gt(m, in);
        if (L::bits(L::either(up, down)) != 0) {
            // A dropped vertex sends both ways and stays: it is left to the
            // walk, which starts from the hull's last vertex.
            L::step_marks(at, up, down);
            L::vertices(hull, at, k, p, in, out);
            if (unsigned far = L::bits(L::either(L::lt(m, out), L::gt(m, in)))) {
                double ms[L::width];
                L::store(ms, m);
                for (; far != 0; far &= far - 1) {
                    const int l = __builtin_ctz(far);
                    auto e = static_cast<int>(at[l] / static_cast<std::int64_t>(sizeof(Vertex)));
                    walk(chain.data(), chain.top(), ms[l], e);
                    at[l] = e * static_cast<std::int64_t>(sizeof(Vertex));
                }
                L::vertices(hull, at, k, p, in, out);
            }
        }
        return L::sub(p, L::mul(k, m));
    }

    // The same for the windows' small hulls, which never change: the extreme
    // is kept with its slope range, and while m stays in range a length costs
    // two comparisons. Both small hulls are checked with one branch.
    template <class L>
    static void peaks(Space& sp, int j, typename L::D m, typename L::D neg)
    {
        const auto high = L::either(L::lt(m, L::load(sp.left_high.low + j)),
                                    L::gt(m, L::load(sp.left_high.high + j)));
        const auto low = L::either(L::lt(neg, L::load(sp.left_low.low + j)),
                                   L::gt(neg, L::load(sp.left_low.high + j)));
        if (L::bits(L::either(high, low)) != 0) {
            repeak<L>(sp, sp.left_high, 0, j, m, L::bits(high));
            repeak<L>(sp, sp.left_low, 1, j, neg, L::bits(low));
        }
    }

    // Walks the windows of `lanes` to their extremes on their small hulls.
    template <class L>
    static void repeak(Space& sp, Peaks& peaks, int side, int j, typename L::D m, unsigned lanes)
    {
        if (lanes == 0) return;
        double ms[L::width];
        L::store(ms, m);
        for (; lanes != 0; lanes &= lanes - 1) {
            const int l = __builtin_ctz(lanes);
            const int g = j + l;
            const Vertex* hull = small_hull(sp, g, side);
            walk(hull, peaks.top[g], ms[l], peaks.e[g]);
            const Vertex& v = hull[peaks.e[g]];
            peaks.k[g] = v.k;
            peaks.p[g] = v.p;
            peaks.low[g] = v.out;
            peaks.high[g] = v.in;
        }
    }

    template <class L>
    static typename L::D peak(const Peaks& peaks, int j, typename L::D m)
    {
        return L::sub(L::load(peaks.p + j), L::mul(L::load(peaks.k + j), m));
    }

    // Windows j .. j + width - 1, of lengths len .. len + width - 1, one value
    // longer. p is the group's running sum at the new value. R and S are added
    // to r and s only when `counted` (lengths 1 and 2 are not).
    template <class L>
    static void step(Space& sp, Hulls hulls, int j, int len, double value, double p,
                     const double* inv, double* r, double* s, bool counted)
    {
        using D = typename L::D;
        Windows& win = sp.win;
        const D iv = L::load(inv + len);
        const D d = L::sub(L::set1(value), L::load(win.c + j));
        const D before = L::load(win.mean + j);
        const D sum = L::add(L::load(win.sum + j), d);
        const D mean = L::mul(sum, iv);
        const D squares =
            L::add(L::load(win.squares + j), L::mul(L::sub(d, before), L::sub(d, mean)));
        L::store(win.sum + j, sum);
        L::store(win.mean + j, mean);
        L::store(win.squares + j, squares);

        // The window's mean, measured from the group's last start: the slope
        // of the line its running sums deviate from.
        const D m = L::mul(L::sub(L::set1(p), L::load(win.w + j)), iv);
        const D neg = L::neg(m);
        D hi = mark<L>(hulls.up, sp.high + j, m);
        D lo = L::neg(mark<L>(hulls.down, sp.low + j, neg));
        peaks<L>(sp, j, m, neg);
        hi = L::max(peak<L>(sp.left_high, j, m), hi);
        lo = L::min(L::neg(peak<L>(sp.left_low, j, neg)), lo);
        if (!counted) return;

        // A window of equal values has R = 0 exactly, though its sums,
        // measured from another value, may carry rounding.
        const D range = L::keep(L::gt(squares, L::zero()), L::sub(hi, lo));
        const D dev = L::sqrt(L::mul(squares, iv));
        L::store(r + len, L::add(L::load(r + len), range));
        L::store(s + len, L::add(L::load(s + len), dev));
    }

    // The windows that end before the group's last start, straight from the
    // definition: deviations from the mean of values taken from the window's
    // first, and their running sums. Length by length, windows j >= len side
    // by side; then R and S are added in the order of the starts. This also
    // brings every window j to length j.
    // (cppcheck does not follow the stores through the lane type.)
    // cppcheck-suppress constParameter
    static void short_windows(Space& sp, int count, const double* inv, double* r, double* s)
    {
        using L = Wide;
        using D = typename L::D;
        constexpr int width = L::width;
        const double* xr = sp.xr + widest;
        alignas(64) double means[group];
        alignas(64) double squares[group];
        for (int len = 1; len < count; ++len) {
            const D iv = L::set1(inv[len]);
            const int from = len - len % width;
            for (int j = from; j < count; j += width) {
                const auto on = L::lanes_from(len - j);
                const D old_sum = L::load(sp.win.sum + j);
                const D old_mean = L::load(sp.win.mean + j);
                const D old_squares = L::load(sp.win.squares + j);
                // x[start + len - 1] for the windows' starts last - j ...
                const D d = L::sub(L::load(xr + j - len + 1), L::load(sp.win.c + j));
                const D sum = L::add(old_sum, d);
                const D mean = L::mul(sum, iv);
                const D sq = L::add(old_squares, L::mul(L::sub(d, old_mean), L::sub(d, mean)));
                L::store(sp.win.sum + j, L::select(on, old_sum, sum));
                L::store(sp.win.mean + j, L::select(on, old_mean, mean));
                L::store(sp.win.squares + j, L::select(on, old_squares, sq));
                L::store(means + j, mean);
                L::store(squares + j, sq);
            }
            if (len < 3) continue;
            // Each window's running sum is a chain of dependent additions;
            // two windows' chains side by side keep the adder busy.
            int j = from;
            for (; j + width < count; j += 2 * width) ranges<2>(xr, j, len, means, squares, iv, sp);
            if (j < count) ranges<1>(xr, j, len, means, squares, iv, sp);
            for (j = count - 1; j >= len; --j) {
                r[len] += sp.short_r[j];
                s[len] += sp.short_s[j];
            }
        }
    }

    // R and S of `ways` lane groups of short windows from j on, of length len.
    template <int ways>
    static void ranges(const double* xr, int j, int len, const double* means,
                       const double* squares, typename Wide::D iv, Space& sp)
    {
        using L = Wide;
        using D = typename L::D;
        constexpr int width = L::width;
        D start[ways], mean[ways], total[ways], hi[ways], lo[ways];
        int at[ways];
        for (int w = 0; w < ways; ++w) {
            at[w] = j + w * width;
            start[w] = L::load(xr + at[w]);
            mean[w] = L::load(means + at[w]);
            total[w] = hi[w] = lo[w] = L::zero();
        }
        for (int k = 0; k < len - 1; ++k) {
            for (int w = 0; w < ways; ++w) {
                const D x = L::load(xr + (at[w] - k));
                total[w] = L::add(total[w], L::sub(L::sub(x, start[w]), mean[w]));
                hi[w] = L::max(total[w], hi[w]);
                lo[w] = L::min(total[w], lo[w]);
            }
        }
        for (int w = 0; w < ways; ++w) {
            const D sq = L::load(squares + at[w]);
            L::store(sp.short_r + at[w], L::keep(L::gt(sq, L::zero()), L::sub(hi[w], lo[w])));
            L::store(sp.short_s + at[w], L::sqrt(L::mul(sq, iv)));
        }
    }

    // Window j's small upper (side 0) or lower (side 1) hull.
    static Vertex* small_hull(Space& sp, int j, int side)
    {
        return sp.small + static_cast<std::ptrdiff_t>(2 * j + side) * small_size;
    }

    static void unset(Peaks& peaks, int j, double k, double p, double low, double high)
    {
        peaks.e[j] = 0;
        peaks.k[j] = k;
        peaks.p[j] = p;
        peaks.low[j] = low;
        peaks.high[j] = high;
    }

    // Sets up the group: its values and running sums, every window's state,
    // and each window's small hulls of its points before the last start.
    static void prepare(Space& sp, const double* x, int last, int count)
    {
        const double c = x[last];
        for (double& v : sp.xr) v = 0.0;
        double* xr = sp.xr + widest;
        for (int j = 0; j < count; ++j) xr[j] = x[last - j];
        // The group's running sums, measured from x[last]: zero at `last`,
        // negative positions and sums before it.
        double p = 0.0;
        sp.left_p[0] = 0.0;
        for (int j = 1; j < count; ++j) {
            p -= x[last - j] - c;
            sp.left_p[j] = p;
        }
        Windows& win = sp.win;
        for (int j = 0; j < group; ++j) {
            win.c[j] = xr[j];
            win.w[j] = j < count ? sp.left_p[j] : 0.0;
            win.sum[j] = win.mean[j] = win.squares[j] = 0.0;
            sp.high[j] = sp.low[j] = 0;
            if (j == 0 || j >= count) {
                // No points before the last start: a value that never wins.
                unset(sp.left_high, j, 0.0, -inf, -inf, inf);
                unset(sp.left_low, j, 0.0, -inf, -inf, inf);
                sp.left_high.top[j] = sp.left_low.top[j] = 0;
                continue;
            }
            Chain up(small_hull(sp, j, 0), -j, sp.left_p[j]);
            Chain down(small_hull(sp, j, 1), -j, -sp.left_p[j]);
            for (int q = j - 1; q >= 1; --q) {
                up.push(-q, sp.left_p[q]);
                down.push(-q, -sp.left_p[q]);
            }
            sp.left_high.top[j] = up.top();
            sp.left_low.top[j] = down.top();
            // An empty range: the first use walks.
            unset(sp.left_high, j, 0.0, 0.0, 1.0, -1.0);
            unset(sp.left_low, j, 0.0, 0.0, 1.0, -1.0);
        }
    }
};

// With p_i the running sum of the values before position i, a window from
// start a to end b has mean m = (p_b - p_a) / (b - a), and its running sums of
// deviations are p_i - p_a - (i - a)*m for i = a .. b - 1 (the last point,
// i = b, gives zero as i = a does). R is their largest minus their smallest:
// the extreme vertices of the upper and lower convex hulls of the points
// (i, p_i) in the direction of slope m.
//
// The windows of a group's starts all hold the points from the group's last
// start `last` onwards. Those points form one pair of hulls that grows at the
// right end as values arrive (monotone chain, amortised O(1) a value). Each
// window adds at most group - 1 fixed points to their left, with small hulls
// of their own; the extreme over the window is the better of the two.
// Windows that end before `last` are short and are measured directly.
//
// Sums are measured from x[last], a value inside every window that reaches
// it, so rounding scales with the window's own spread, not with the size of
// the values.
template <class Wide>
void Lanes<Wide>::run(Space& sp, const double* x, int n, int first, int count,
                      const double* inv, double* r, double* s)
{
    constexpr int width = Wide::width;
    const int last = first + count - 1;
    const double c = x[last];
    prepare(sp, x, last, count);
    short_windows(sp, count, inv, r, s);

    Chain up(sp.upper, 0.0, 0.0);
    Chain down(sp.lower, 0.0, 0.0);
    const Hulls hulls{up, down};
    const int full = count - count % width;
    double p = 0.0;
    for (int end = last; end < n; ++end) {
        const double value = x[end];
        p += value - c;
        const double k = end + 1 - last;
        up.push(k, p);
        down.push(k, -p);
        const int len = end - last + 1;  // of window 0
        int j = 0;
        if (len >= 3) {
            for (; j < full; j += width)
                step<Wide>(sp, hulls, j, len + j, value, p, inv, r, s, true);
        }
        for (; j < count; ++j)
            step<Single>(sp, hulls, j, len + j, value, p, inv, r, s, len + j >= 3);
    }
}

}  // namespace rsexp::sweep
