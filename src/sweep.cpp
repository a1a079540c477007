#include "sweep.h"

#include <cmath>

namespace rsexp {

namespace {

using Vertex = Hulls::Vertex;

// One upper hull, built left to right as a stack of vertices, each with the
// edge that leads to it; the last vertex is also held in locals. The upper
// hull of (k, p) gives the largest running sum of deviations, the upper hull
// of (k, -p) the smallest. Guards keep every loop inside the stack: the first vertex's edge
// points straight up, so nothing pops it and no walk passes it, and the entry
// after the last vertex has an edge straight down.
class Chain {
public:
    explicit Chain(Vertex* stack) : s_(stack)
    {
        s_[0] = {0.0, 0.0, 0.0, 1.0};
        s_[1] = {1.0, 0.0, 0.0, -1.0};
    }

    void push(double k, double p)
    {
        // The last vertex goes while it is not strictly above the line from
        // the one before it to the new point.
        while (top_.dp * (k - top_.k) <= (p - top_.p) * top_.dk) top_ = s_[--t_];
        top_ = {k, p, k - top_.k, p - top_.p};
        s_[++t_] = top_;
        s_[t_ + 1].dk = 0.0;
        s_[t_ + 1].dp = -1.0;
    }

    // The largest p - k*m over the vertices, found by walking from the
    // previous extreme: m moves little from one length to the next.
    double top(double m)
    {
        if (e_ > t_) e_ = t_;  // the extreme was popped
        if (s_[e_ + 1].dp > m * s_[e_ + 1].dk) {
            do ++e_;
            while (s_[e_ + 1].dp > m * s_[e_ + 1].dk);
        } else if (s_[e_].dp < m * s_[e_].dk) {
            do --e_;
            while (s_[e_].dp < m * s_[e_].dk);
        }
        return s_[e_].p - s_[e_].k * m;
    }

private:
    Vertex* s_;
    Vertex top_{0.0, 0.0, 0.0, 1.0};
    int t_ = 0;  // index of the last vertex
    int e_ = 0;  // index of the extreme vertex
};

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
    const double* v = x + start;
    const double c = v[0];
    const int last = n - start;

    Chain up(hulls.upper.data());
    Chain down(hulls.lower.data());
    double sum = 0.0;
    double mean = 0.0;
    double squares = 0.0;  // sum of squared deviations from the mean

    for (int len = 1; len <= last; ++len) {
        const double d = v[len - 1] - c;
        const double before = mean;
        sum += d;
        mean = sum * inv[len];
        squares += (d - before) * (d - mean);

        const double k = static_cast<double>(len);
        up.push(k, sum);
        down.push(k, -sum);
        // The extremes are followed from the first length on, so that each
        // walk starts from the right answer for the previous mean.
        const double high = up.top(mean);
        const double low = down.top(-mean);  // = -(lowest p - k*m)
        if (len < 3) continue;
        r[len] += high + low;
        s[len] += std::sqrt(squares * inv[len]);
    }
}

}  // namespace rsexp
