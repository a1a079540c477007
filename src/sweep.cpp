#include "sweep.h"

#include <cmath>

namespace rsexp {

namespace {

using Vertex = Hulls::Vertex;

// True when b lies strictly above the segment from a to c (a.k < b.k < c.k).
inline bool above(const Vertex& a, const Vertex& b, const Vertex& c)
{
    return (b.p - a.p) * (c.k - b.k) > (c.p - b.p) * (b.k - a.k);
}

// True when b lies strictly below the segment from a to c.
inline bool below(const Vertex& a, const Vertex& b, const Vertex& c)
{
    return (b.p - a.p) * (c.k - b.k) < (c.p - b.p) * (b.k - a.k);
}

}  // namespace

// Grows the window one value at a time. Every value is taken relative to the
// window's first value c, so a constant offset in the data costs no digits and
// a run of equal values gives deviations, R and S that are exactly zero.
//
// With p_k the sum of the first k shifted values and m their mean, the k-th
// running sum of deviations is p_k - k*m. Its maximum over k lies on a vertex
// of the upper convex hull of the points (k, p_k), its minimum on the lower
// hull. Both hulls grow at the right end as points arrive (monotone chain),
// and the extreme vertex moves little as m changes from one length to the
// next, so each length costs amortised O(1). The point k = len, one past the
// window, is on the hulls too: its running sum p_len - len*m is zero, as for
// k = 0, so it changes neither extreme.
//
// S comes from an updating sum of squared deviations, which stays accurate
// where the textbook "sum of squares minus square of sum" cancels.
void sweep(const double* x, int n, int start, const double* inv, double* r, double* s,
           Hulls& hulls)
{
    Vertex* up = hulls.upper.data();
    Vertex* lo = hulls.lower.data();
    const double* v = x + start;
    const double c = v[0];
    const int last = n - start;

    up[0] = lo[0] = Vertex{0.0, 0.0};
    int nu = 1;
    int nl = 1;
    int iu = 0;
    int il = 0;
    double sum = 0.0;
    double mean = 0.0;
    double squares = 0.0;  // sum of squared deviations from the mean

    for (int len = 1; len <= last; ++len) {
        const double d = v[len - 1] - c;
        const double before = mean;
        sum += d;
        mean = sum * inv[len];
        squares += (d - before) * (d - mean);

        const Vertex p{static_cast<double>(len), sum};
        while (nu >= 2 && !above(up[nu - 2], up[nu - 1], p)) --nu;
        up[nu++] = p;
        while (nl >= 2 && !below(lo[nl - 2], lo[nl - 1], p)) --nl;
        lo[nl++] = p;
        if (len < 3) continue;

        // Highest vertex in the direction of slope `mean`: edges to its left
        // rise faster than the mean, edges to its right slower.
        if (iu > nu - 1) iu = nu - 1;
        while (iu + 1 < nu && up[iu + 1].p - up[iu].p > mean * (up[iu + 1].k - up[iu].k)) ++iu;
        while (iu > 0 && up[iu].p - up[iu - 1].p < mean * (up[iu].k - up[iu - 1].k)) --iu;
        if (il > nl - 1) il = nl - 1;
        while (il + 1 < nl && lo[il + 1].p - lo[il].p < mean * (lo[il + 1].k - lo[il].k)) ++il;
        while (il > 0 && lo[il].p - lo[il - 1].p > mean * (lo[il].k - lo[il - 1].k)) --il;

        const double top = up[iu].p - up[iu].k * mean;
        const double bottom = lo[il].p - lo[il].k * mean;
        r[len] += top - bottom;
        s[len] += std::sqrt(squares > 0.0 ? squares * inv[len] : 0.0);
    }
}

}  // namespace rsexp
