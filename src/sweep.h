// All windows that begin at a few neighbouring positions of the series.
#pragma once

#include <cstddef>
#include <vector>

namespace rsexp {

// A vertex of a convex hull of running sums, with the slopes of the edges
// that lead to it and away from it: it is the hull's extreme in the direction
// of every slope m with out <= m <= in.
struct Vertex {
    double k;  // position
    double p;  // running sum
    double in;
    double out;
};

// Grows the windows of up to `group` neighbouring starts side by side, one
// series value at a time. From the last start of the group on, their running
// sums share one pair of convex hulls, so the hull work, and the branches no
// processor can foresee, are paid once for the group.
class Sweep {
public:
    static constexpr int group = 64;

    explicit Sweep(std::size_t n)
        : upper_(n + 3), lower_(n + 3), small_(std::size_t{2} * group * (group + 2))
    {
    }

    // For each start first .. first + count - 1 (1 <= count <= group) of
    // x[0..n), adds R and S of every window of length 3 and more to r[len]
    // and s[len]. Windows of one length are added in the order of their
    // starts. `inv[len]` holds 1.0 / len.
    void run(const double* x, int n, int first, int count, const double* inv, double* r,
             double* s);

private:
    std::vector<Vertex> upper_, lower_;  // the shared hulls
    std::vector<Vertex> small_;          // two small hulls a start, of its points before the last start
};

}  // namespace rsexp
