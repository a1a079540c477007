#include "sweep.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <limits>

namespace rsexp {

namespace {

// One upper hull of points (k, p), built left to right as a stack; the last
// vertex is also held in locals. The upper hull of the running sums gives
// their largest deviation from a line, the upper hull of their negatives the
// smallest. Guards keep every loop inside the stack: the first vertex's edge
// is vertical, so nothing pops it and no walk passes it, and the entry after
// the last vertex has an edge straight down.
class Chain {
public:
    Chain() = default;
    // Starts the hull with the point (k, p) in `stack`.
    Chain(Vertex* stack, double k, double p) : s_(stack), top_{k, p, inf}
    {
        s_[0] = top_;
        s_[1].slope = -inf;
    }

    void push(double k, double p)
    {
        // The last vertex goes while it is not above the line from the one
        // before it to the new point.
        while (top_.slope * (k - top_.k) <= p - top_.p) top_ = s_[--t_];
        top_ = {k, p, (p - top_.p) / (k - top_.k)};
        s_[++t_] = top_;
        s_[t_ + 1].slope = -inf;
    }

    // The largest p - k*m over the vertices. Along the hull these values rise
    // while the edge slopes exceed m and fall after, so stepping to a better
    // neighbour while there is one finds the largest; starting from the
    // previous answer for this window, whose m has moved little, it rarely
    // takes a step.
    double top(double m, int& e) const
    {
        if (e > t_) e = t_;  // that vertex was popped
        return walk(m, e);
    }

    // The same for a hull that has not changed since e was found.
    double walk(double m, int& e) const
    {
        if (s_[e + 1].slope > m) {
            do ++e;
            while (s_[e + 1].slope > m);
        } else if (s_[e].slope < m) {
            do --e;
            while (s_[e].slope < m);
        }
        return s_[e].p - s_[e].k * m;
    }

    const Vertex& vertex(int e) const { return s_[e]; }

private:
    static constexpr double inf = std::numeric_limits<double>::infinity();
    Vertex* s_ = nullptr;
    Vertex top_{0.0, 0.0, inf};
    int t_ = 0;  // index of the last vertex
};

// The extreme vertex of a hull that no longer changes, kept with the range of
// slopes m for which it stays the extreme, so that most lengths need two
// comparisons and no walk.
struct Fixed {
    Chain chain;
    int e = 0;
    double k = 0.0, p = 0.0;
    double low = 0.0, high = 0.0;  // it is the extreme for low <= m <= high

    double top(double m)
    {
        if (m < low || m > high) {
            chain.walk(m, e);
            const Vertex& v = chain.vertex(e);
            k = v.k;
            p = v.p;
            low = chain.vertex(e + 1).slope;
            high = v.slope;
        }
        return p - k * m;
    }
};

// The state of one start's window as it grows.
struct Lane {
    double c;        // the window's first value
    double w;        // running sum of the group at the window's start
    double sum = 0.0;
    double mean = 0.0;
    double squares = 0.0;  // sum of squared deviations from the mean
    int up = 0;            // extreme vertices on the shared hulls
    int down = 0;
    // The window's points before the group's last start, at most group - 1,
    // have a small pair of hulls of their own.
    bool left = false;
    Fixed left_up, left_down;

    // Adds a value, measured from the window's own first value: a run of
    // equal values then gives squares that are exactly zero, and a constant
    // offset in the data costs no digits. An updating sum of squared
    // deviations stays accurate where "sum of squares minus square of sum"
    // cancels.
    void add(double value, int len, const double* inv)
    {
        const double d = value - c;
        const double before = mean;
        sum += d;
        mean = sum * inv[len];
        squares += (d - before) * (d - mean);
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

    Lane lanes[group];
    for (int g = 0; g < count; ++g) {
        Lane& lane = lanes[g];
        const int start = first + g;
        lane.c = x[start];
        lane.w = g < count - 1 ? left_p[g] : 0.0;
        if (g < count - 1) {
            lane.left = true;
            const std::size_t size = group + 2;  // room for each small hull
            const std::size_t at = 2 * size * static_cast<std::size_t>(g);
            Chain up(&small_[at], left_k[g], left_p[g]);
            Chain down(&small_[at + size], left_k[g], -left_p[g]);
            for (int i = g + 1; i < count - 1; ++i) {
                up.push(left_k[i], left_p[i]);
                down.push(left_k[i], -left_p[i]);
            }
            // An empty slope range: the first use walks.
            lane.left_up = {up, 0, 0.0, 0.0, 1.0, -1.0};
            lane.left_down = {down, 0, 0.0, 0.0, 1.0, -1.0};
        }
        for (int len = 1; start + len <= last; ++len) {
            lane.add(x[start + len - 1], len, inv);
            if (len < 3) continue;
            r[len] += lane.squares > 0.0 ? short_range(x + start, len, lane.mean) : 0.0;
            s[len] += std::sqrt(lane.squares * inv[len]);
        }
    }

    Chain up(upper_.data(), 0.0, 0.0);
    Chain down(lower_.data(), 0.0, 0.0);
    p = 0.0;
    for (int end = last; end < n; ++end) {
        const double value = x[end];
        p += value - c;
        const double k = end + 1 - last;
        up.push(k, p);
        down.push(k, -p);
        for (int g = 0; g < count; ++g) {
            Lane& lane = lanes[g];
            const int len = end - first - g + 1;
            lane.add(value, len, inv);
            const double m = (p - lane.w) * inv[len];
            double hi = up.top(m, lane.up);
            double lo = -down.top(-m, lane.down);
            if (lane.left) {
                hi = std::max(hi, lane.left_up.top(m));
                lo = std::min(lo, -lane.left_down.top(-m));
            }
            if (len < 3) continue;
            // A window of equal values has R = 0 exactly, though its sums,
            // measured from another value, may carry rounding.
            r[len] += lane.squares > 0.0 ? hi - lo : 0.0;
            s[len] += std::sqrt(lane.squares * inv[len]);
        }
    }
}

}  // namespace rsexp
