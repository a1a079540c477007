// Fractional Gaussian noise: the steps of fractional Brownian motion, the
// stationary Gaussian series whose partial sums have variance n^2H. Made
// exactly by circulant embedding (Davies and Harte), with the arithmetic
// written out (fft.h, and exp and log here by IEEE operations and log10cr),
// so that a (seed, stream) pair gives the same series on every platform.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "shuffle.h"

namespace rsexp {

// A standard normal deviate (Marsaglia's polar method; the second value of
// each pair is not kept, so that a draw depends on nothing but `random`).
double normal(Random& random);

// The autocovariance of unit-variance fGn at lag k (0 < h < 1):
// (|k+1|^2H - 2|k|^2H + |k-1|^2H) / 2.
double autocovariance(double h, std::int64_t k);

// The eigenvalues of the symmetric circulant matrix of size L = 2M whose
// first row is r[0], ..., r[M], r[M-1], ..., r[1] (r.size() = M + 1, M a
// power of two), in the order of fft(). Those that rounding alone took below
// 0 come back as 0; throws std::domain_error when one is clearly below 0:
// the matrix is then no covariance, and r has no such embedding.
std::vector<double> circulant_eigenvalues(std::span<const double> r);

// fGn of n values for one h, its embedding computed once and shared by every
// draw (draw() may be called from several threads at once).
class Fgn {
public:
    // Throws std::invalid_argument unless n >= 1 and 0 < h < 1, and
    // std::domain_error as circulant_eigenvalues() does (fGn's embedding has
    // none below 0 for any h; the check guards the arithmetic).
    Fgn(std::int64_t n, double h);

    // The series of the stream `stream` of `seed`, into `out` (n values).
    void draw(std::uint64_t seed, std::uint64_t stream, std::vector<double>& out) const;

    std::int64_t n() const { return n_; }

private:
    std::int64_t n_;
    std::vector<double> scale_;  // sqrt(eigenvalue / L)
};

// One series: Fgn(n, h).draw(seed, stream, out).
void fgn(std::int64_t n, double h, std::uint64_t seed, std::uint64_t stream,
         std::vector<double>& out);

}  // namespace rsexp
