#include "sweep.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace rsexp {

namespace {

// One upper hull of points (k, p), built left to right as a stack; the last
// vertex is also held in locals. The upper hull of the running sums gives
// their largest deviation from a line, the upper hull of their negatives the
// smallest. Guards keep every loop inside the stack: the edge into the first
// vertex is vertical, so nothing pops it and no walk passes it, and the edge
// out of the last vertex goes straight down.
class Chain {
public:
    Chain() = default;
    // Starts the hull with the point (k, p) in `stack`.
    Chain(Vertex* stack, double k, double p) : s_(stack), top_{k, p, inf, -inf} { s_[0] = top_; }

    void push(double k, double p)
    {
        // The last vertex goes while it is not above the line from the one
        // before it to the new point. A vertex that goes is left with an
        // empty slope range, so no window can take it for its extreme.
        while (top_.in * (k - top_.k) <= p - top_.p) {
            s_[t_].in = -inf;
            s_[t_].out = inf;
            top_ = s_[--t_];
        }
        const double slope = (p - top_.p) / (k - top_.k);
        s_[t_].out = slope;
        top_ = {k, p, slope, -inf};
        s_[++t_] = top_;
    }

    // Moves e to the vertex with the largest p - k*m. Along the hull these
    // values rise while the edge slopes exceed m and fall after, so stepping
    // to a better neighbour while there is one finds the largest; from a
    // window's previous extreme, whose m has moved little, it rarely takes a
    // step.
    void walk(double m, int& e) const
    {
        e = std::min(e, t_);
        if (s_[e].out > m) {
            do ++e;
            while (s_[e].out > m);
        } else if (s_[e].in < m) {
            do --e;
            while (s_[e].in < m);
        }
    }

    const Vertex& vertex(int e) const { return s_[e]; }

private:
    static constexpr double inf = std::numeric_limits<double>::infinity();
    Vertex* s_ = nullptr;
    Vertex top_{0.0, 0.0, inf, -inf};
    int t_ = 0;  // index of the last vertex
};

constexpr double inf = std::numeric_limits<double>::infinity();

// The extreme vertices that the windows of a group last found on a small
// hull, with the range of slopes m over which each stays the extreme
// (low <= m <= high), one entry a window. Small hulls never change, so while
// m stays in range a length costs two comparisons; otherwise the window walks
// to its new extreme.
struct Peaks {
    alignas(16) double k[Sweep::group];
    alignas(16) double p[Sweep::group];
    alignas(16) double low[Sweep::group];
    alignas(16) double high[Sweep::group];
    int e[Sweep::group];

    // An empty range: the first use walks.
    void clear(int g)
    {
        e[g] = 0;
        k[g] = p[g] = 0.0;
        low[g] = 1.0;
        high[g] = -1.0;
    }

    // A hull that a window does not have: its value never wins.
    void none(int g)
    {
        e[g] = 0;
        k[g] = 0.0;
        p[g] = -inf;
        low[g] = -inf;
        high[g] = inf;
    }

    void find(int g, const Chain& chain, double m)
    {
        chain.walk(m, e[g]);
        const Vertex& v = chain.vertex(e[g]);
        k[g] = v.k;
        p[g] = v.p;
        low[g] = v.out;
        high[g] = v.in;
    }

    double top(int g, const Chain& chain, double m)
    {
        if (m < low[g] || m > high[g]) find(g, chain, m);
        return p[g] - k[g] * m;
    }
};

// The extreme vertices that the windows of a group last found on a shared
// hull, by index. The shared hulls grow and lose vertices at their right end
// as values arrive, so the check reads the vertex now at that index: it is
// still the extreme if m lies in its slope range (a vertex that was dropped
// has an empty range). Most often, for trending data, a window's extreme is
// the hull's last vertex, replaced at every value by a newer one at the same
// index, and passes the check without a walk.
struct Marks {
    int e[Sweep::group];

    const Vertex& top(int g, const Chain& chain, double m)
    {
        const Vertex* v = &chain.vertex(e[g]);
        if (m < v->out || m > v->in) {
            chain.walk(m, e[g]);
            v = &chain.vertex(e[g]);
        }
        return *v;
    }
};

// The growing windows of a group, one entry a window: each window's first
// value c, the group's running sum w at its start, and its updating sums.
// Values are measured from the window's own first value, so a run of equal
// values gives squares that are exactly zero and a constant offset in the
// data costs no digits; an updating sum of squared deviations stays accurate
// where "sum of squares minus square of sum" cancels.
struct Windows {
    alignas(16) double c[Sweep::group];
    alignas(16) double w[Sweep::group];
    alignas(16) double sum[Sweep::group];
    alignas(16) double mean[Sweep::group];
    alignas(16) double squares[Sweep::group];

    void add(int g, double value, double inv)
    {
        const double d = value - c[g];
        const double before = mean[g];
        sum[g] += d;
        mean[g] = sum[g] * inv;
        squares[g] += (d - before) * (d - mean[g]);
    }
};

// R of a short window, straight from the definition: deviations from the
// mean of values taken from the window's first, and their running sums.
double short_range(const double* v, int len, double mean)
{
    double run = 0.0, hi = 0.0, lo = 0.0;
    for (int k = 0; k < len - 1; ++k) {
        run += (v[k] - v[0]) - mean;
        hi = std::max(hi, run);
        lo = std::min(lo, run);
    }
    return hi - lo;
}

}  // namespace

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
void Sweep::run(const double* x, int n, int first, int count, const double* inv, double* r,
                double* s)
{
    const int last = first + count - 1;
    const double c = x[last];

    // The group's running sums, measured from x[last]: zero at `last`,
    // negative positions and sums before it.
    double left_k[group] = {}, left_p[group] = {};
    double p = 0.0;
    for (int i = last - 1; i >= first; --i) {
        p -= x[i] - c;
        left_k[i - first] = i - last;
        left_p[i - first] = p;
    }

    Windows win;
    Marks high, low;
    Peaks left_high, left_low;
    Chain left_up[group], left_down[group];
    for (int g = 0; g < count; ++g) {
        const int start = first + g;
        win.c[g] = x[start];
        win.w[g] = g < count - 1 ? left_p[g] : 0.0;
        win.sum[g] = win.mean[g] = win.squares[g] = 0.0;
        high.e[g] = low.e[g] = 0;
        if (g < count - 1) {
            const std::size_t size = group + 2;  // room for each small hull
            const std::size_t at = 2 * size * static_cast<std::size_t>(g);
            left_up[g] = Chain(&small_[at], left_k[g], left_p[g]);
            left_down[g] = Chain(&small_[at + size], left_k[g], -left_p[g]);
            for (int i = g + 1; i < count - 1; ++i) {
                left_up[g].push(left_k[i], left_p[i]);
                left_down[g].push(left_k[i], -left_p[i]);
            }
            left_high.clear(g);
            left_low.clear(g);
        } else {
            left_high.none(g);
            left_low.none(g);
        }
        for (int len = 1; start + len <= last; ++len) {
            win.add(g, x[start + len - 1], inv[len]);
            if (len < 3) continue;
            r[len] += win.squares[g] > 0.0 ? short_range(x + start, len, win.mean[g]) : 0.0;
            s[len] += std::sqrt(win.squares[g] * inv[len]);
        }
    }

    Chain up(upper_.data(), 0.0, 0.0);
    Chain down(lower_.data(), 0.0, 0.0);

    // One window, one length longer.
    const auto one = [&](int g, int len, double value) {
        win.add(g, value, inv[len]);
        const double m = (p - win.w[g]) * inv[len];
        const Vertex& top = high.top(g, up, m);
        const Vertex& bottom = low.top(g, down, -m);
        double hi = top.p - top.k * m;
        double lo = -(bottom.p - bottom.k * -m);
        hi = std::max(hi, left_high.top(g, left_up[g], m));
        lo = std::min(lo, -left_low.top(g, left_down[g], -m));
        if (len < 3) return;
        // A window of equal values has R = 0 exactly, though its sums,
        // measured from another value, may carry rounding.
        r[len] += win.squares[g] > 0.0 ? hi - lo : 0.0;
        s[len] += std::sqrt(win.squares[g] * inv[len]);
    };

#ifdef __SSE2__
    // Two windows at once, windows g and g + 1 of lengths len and len - 1:
    // the same operations in the same order as `one`, so the same bits.
    // Unaligned loads: some 32-bit stacks do not keep 16-byte alignment.
    const __m128d sign = _mm_set1_pd(-0.0);
    const auto peak = [&](Peaks& peaks, int g, const Chain& first_chain,
                          const Chain& second_chain, __m128d m) {
        const __m128d stale = _mm_or_pd(_mm_cmplt_pd(m, _mm_loadu_pd(peaks.low + g)),
                                        _mm_cmpgt_pd(m, _mm_loadu_pd(peaks.high + g)));
        if (const int bits = _mm_movemask_pd(stale)) {
            if (bits & 1) peaks.find(g, first_chain, _mm_cvtsd_f64(m));
            if (bits & 2) peaks.find(g + 1, second_chain, _mm_cvtsd_f64(_mm_unpackhi_pd(m, m)));
        }
        return _mm_sub_pd(_mm_loadu_pd(peaks.p + g), _mm_mul_pd(_mm_loadu_pd(peaks.k + g), m));
    };
    // The same for a shared hull: the two windows' vertices are read from the
    // hull, each as (k, p) and (in, out).
    const auto mark = [&](Marks& marks, int g, const Chain& chain, __m128d m) {
        const Vertex* a = &chain.vertex(marks.e[g]);
        const Vertex* b = &chain.vertex(marks.e[g + 1]);
        const __m128d in_a = _mm_loadu_pd(&a->in), in_b = _mm_loadu_pd(&b->in);
        const __m128d stale = _mm_or_pd(_mm_cmplt_pd(m, _mm_unpackhi_pd(in_a, in_b)),
                                        _mm_cmpgt_pd(m, _mm_unpacklo_pd(in_a, in_b)));
        if (const int bits = _mm_movemask_pd(stale)) {
            if (bits & 1) a = &marks.top(g, chain, _mm_cvtsd_f64(m));
            if (bits & 2) b = &marks.top(g + 1, chain, _mm_cvtsd_f64(_mm_unpackhi_pd(m, m)));
        }
        const __m128d kp_a = _mm_loadu_pd(&a->k), kp_b = _mm_loadu_pd(&b->k);
        return _mm_sub_pd(_mm_unpackhi_pd(kp_a, kp_b), _mm_mul_pd(_mm_unpacklo_pd(kp_a, kp_b), m));
    };
    const auto two = [&](int g, int len, double value) {
        const __m128d iv = _mm_set_pd(inv[len - 1], inv[len]);
        const __m128d d = _mm_sub_pd(_mm_set1_pd(value), _mm_loadu_pd(win.c + g));
        const __m128d before = _mm_loadu_pd(win.mean + g);
        const __m128d sum = _mm_add_pd(_mm_loadu_pd(win.sum + g), d);
        const __m128d mean = _mm_mul_pd(sum, iv);
        const __m128d squares = _mm_add_pd(
            _mm_loadu_pd(win.squares + g),
            _mm_mul_pd(_mm_sub_pd(d, before), _mm_sub_pd(d, mean)));
        _mm_storeu_pd(win.sum + g, sum);
        _mm_storeu_pd(win.mean + g, mean);
        _mm_storeu_pd(win.squares + g, squares);

        const __m128d m = _mm_mul_pd(_mm_sub_pd(_mm_set1_pd(p), _mm_loadu_pd(win.w + g)), iv);
        const __m128d neg = _mm_xor_pd(m, sign);
        __m128d hi = mark(high, g, up, m);
        __m128d lo = _mm_xor_pd(mark(low, g, down, neg), sign);
        hi = _mm_max_pd(peak(left_high, g, left_up[g], left_up[g + 1], m), hi);
        lo = _mm_min_pd(_mm_xor_pd(peak(left_low, g, left_down[g], left_down[g + 1], neg), sign),
                        lo);

        const __m128d range =
            _mm_and_pd(_mm_cmpgt_pd(squares, _mm_setzero_pd()), _mm_sub_pd(hi, lo));
        const __m128d dev = _mm_sqrt_pd(_mm_mul_pd(squares, iv));
        // Window g + 1 has length len - 1: its sums sit just before g's.
        _mm_storeu_pd(r + len - 1, _mm_add_pd(_mm_loadu_pd(r + len - 1),
                                              _mm_shuffle_pd(range, range, 1)));
        _mm_storeu_pd(s + len - 1, _mm_add_pd(_mm_loadu_pd(s + len - 1),
                                              _mm_shuffle_pd(dev, dev, 1)));
    };
#endif

    p = 0.0;
    for (int end = last; end < n; ++end) {
        const double value = x[end];
        p += value - c;
        const double k = end + 1 - last;
        up.push(k, p);
        down.push(k, -p);
        int g = 0;
#ifdef __SSE2__
        for (; g + 1 < count; g += 2) {
            const int len = end - first - g + 1;
            if (len - 1 < 3) break;
            two(g, len, value);
        }
#endif
        for (; g < count; ++g) one(g, end - first - g + 1, value);
    }
}

}  // namespace rsexp
