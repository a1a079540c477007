// All windows that begin at one position of the series.
#pragma once

#include <cstddef>
#include <vector>

namespace rsexp {

// Scratch space for one thread: the two convex hulls of the running sums,
// with room for a guard after the last vertex.
struct Hulls {
    struct Vertex {
        double k;   // position in the window
        double p;   // sum of the first k values, each less the window's first
        double dk;  // the edge from the previous vertex
        double dp;
    };
    std::vector<Vertex> upper, lower;
    explicit Hulls(std::size_t n) : upper(n + 3), lower(n + 3) {}
};

// For the window start `start` of x[0..n), adds R and S of every window of
// length 3 .. n - start to r[len] and s[len]. `inv[len]` holds 1.0 / len.
void sweep(const double* x, int n, int start, const double* inv, double* r, double* s,
           Hulls& hulls);

}  // namespace rsexp
