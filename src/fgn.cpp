#include "fp_contract.h"

#include "fgn.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <stdexcept>

#include "fft.h"
#include "log10.h"

namespace rsexp {

namespace {

constexpr double ln10 = 2.302585092994045684017991454684;
constexpr double ln2 = 0.693147180559945309417232121458;

// The natural logarithm through the correctly rounded log10: two roundings
// more, and the same on every platform.
double ln(double x)
{
    return log10cr(x) * ln10;
}

// e^y for |y| < 700 (the covariances need y up to 2 ln 2^31): y = k ln 2 + r
// with |r| <= ln 2 / 2, e^r by its Taylor series to r^17/17! (the first term
// left out is below 2^-75), and 2^k exactly. ln 2 is split in two, its high
// part with 21 trailing zero bits, so that k times it is exact.
constexpr int exp_terms = 17;

struct Reciprocals {
    double of[exp_terms + 1];  // 1 / m!
};

constexpr Reciprocals factorials()
{
    Reciprocals r{};
    r.of[0] = 1;
    for (int m = 1; m <= exp_terms; ++m) r.of[m] = r.of[m - 1] / m;
    return r;
}

constexpr Reciprocals inverse_factorial = factorials();

double exponential(double y)
{
    constexpr double ln2_hi = 6.93147180369123816490e-01;
    constexpr double ln2_lo = 1.90821492927058770002e-10;
    constexpr double inv_ln2 = 1.44269504088896338700e+00;
    const double k = std::floor(y * inv_ln2 + 0.5);
    const double r = (y - k * ln2_hi) - k * ln2_lo;
    double p = inverse_factorial.of[exp_terms];
    for (int m = exp_terms - 1; m >= 0; --m) p = inverse_factorial.of[m] + r * p;
    return std::ldexp(p, static_cast<int>(k));
}

// Uniform on [0, 1), multiples of 2^-53.
double uniform(Random& random)
{
    return static_cast<double>(random.next() >> 11) * 0x1p-53;
}

// The smallest power of two >= m (m >= 1).
std::int64_t power_of_two(std::int64_t m)
{
    std::int64_t p = 1;
    while (p < m) p *= 2;
    return p;
}

}  // namespace

double normal(Random& random)
{
    for (;;) {
        const double u = 2 * uniform(random) - 1;
        const double v = 2 * uniform(random) - 1;
        const double s = u * u + v * v;
        if (s >= 1 || s == 0) continue;
        return u * std::sqrt(-2 * ln(s) / s);
    }
}

double autocovariance(double h, std::int64_t k)
{
    if (k < 0) k = -k;
    if (k == 0) return 1;
    const double a = 2 * h;
    // (2^a - 2) / 2, as 2^(a-1) - 1: exactly 0 at h = 1/2.
    if (k == 1) return exponential((a - 1) * ln2) - 1;
    // The three powers of the formula nearly cancel at long lags (their sum
    // is k^(a-2) times a constant): at k = 10^4 written out as it stands it
    // would keep 8 digits fewer. With x = 1/k it is k^a times
    // ((1 + x)^a - 2 + (1 - x)^a) / 2 = sum over j >= 1 of C(a, 2j) x^2j,
    // whose terms all have the sign of a - 1, so that nothing cancels; every
    // C(a, m) for m >= 2 has the factor a - 1, so that the sum is exactly 0
    // at h = 1/2.
    const auto kd = static_cast<double>(k);
    const double x2 = 1 / (kd * kd);
    double c = 1;  // C(a, m)
    double xm = 1;  // x^m for the even m
    double sum = 0;
    for (int m = 1; m <= 400; ++m) {
        c *= (a - (m - 1)) / m;
        if (m % 2 != 0) continue;
        xm *= x2;
        const double term = c * xm;
        sum += term;
        if (std::fabs(term) <= 0x1p-60 * std::fabs(sum)) break;
    }
    return exponential(a * ln10 * log10cr(kd)) * sum;
}

std::vector<double> circulant_eigenvalues(std::span<const double> r)
{
    if (r.size() < 2 || ((r.size() - 1) & (r.size() - 2)) != 0)
        throw std::invalid_argument("circulant_eigenvalues: the row is not a power of two plus one long");
    const std::size_t m = r.size() - 1;
    const std::size_t length = 2 * m;
    std::vector<std::complex<double>> row(length);
    double size = 0;  // sum of |row|, what the transform's rounding scales with
    for (std::size_t j = 0; j < length; ++j) {
        const double v = r[j <= m ? j : length - j];
        row[j] = {v, 0.0};
        size += std::fabs(v);
    }
    fft(row);
    // Each eigenvalue is a sum of the row's terms over log2(L) passes of the
    // transform; its rounding error stays below a few units of
    // log2(L) * eps * size. Anything further below 0 is the matrix's own.
    int passes = 0;
    for (std::size_t l = length; l > 1; l /= 2) ++passes;
    const double tolerance = 8 * passes * std::numeric_limits<double>::epsilon() * size;
    std::vector<double> lambda(length);
    for (std::size_t k = 0; k < length; ++k) {
        const double v = row[k].real();
        if (v < -tolerance)
            throw std::domain_error("circulant embedding: an eigenvalue is negative, the matrix is no covariance");
        lambda[k] = std::max(v, 0.0);
    }
    return lambda;
}

Fgn::Fgn(std::int64_t n, double h) : n_(n)
{
    if (n < 1) throw std::invalid_argument("fgn: fewer than 1 value");
    if (!(h > 0 && h < 1)) throw std::invalid_argument("fgn: H is not between 0 and 1");
    // Lags 0 .. M, with M >= n - 1 so that the first n values of the
    // circulant's series have fGn's covariance at every lag they span.
    const std::int64_t m = power_of_two(std::max<std::int64_t>(n - 1, 1));
    std::vector<double> r(static_cast<std::size_t>(m) + 1);
    for (std::size_t k = 0; k < r.size(); ++k)
        r[k] = autocovariance(h, static_cast<std::int64_t>(k));
    std::vector<double> lambda = circulant_eigenvalues(r);
    const auto length = static_cast<double>(lambda.size());
    scale_.resize(lambda.size());
    for (std::size_t k = 0; k < lambda.size(); ++k) scale_[k] = std::sqrt(lambda[k] / length);
}

void Fgn::draw(std::uint64_t seed, std::uint64_t stream, std::vector<double>& out) const
{
    // W_k = sqrt(lambda_k / L) (A_k + i B_k), A and B independent standard
    // normal; the real part of the transform of W has covariance
    // sum over k of (lambda_k / L) cos(2 pi (s - t) k / L), which is the
    // circulant's row at s - t: fGn's autocovariance for |s - t| <= M. The
    // imaginary part, a second such series, is not kept, so that a stream
    // makes one series.
    Random random(seed, stream);
    std::vector<std::complex<double>> w(scale_.size());
    for (std::size_t k = 0; k < w.size(); ++k) {
        const double a = normal(random);
        const double b = normal(random);
        w[k] = {scale_[k] * a, scale_[k] * b};
    }
    fft(w);
    out.resize(static_cast<std::size_t>(n_));
    for (std::size_t t = 0; t < out.size(); ++t) out[t] = w[t].real();
}

void fgn(std::int64_t n, double h, std::uint64_t seed, std::uint64_t stream,
         std::vector<double>& out)
{
    Fgn(n, h).draw(seed, stream, out);
}

}  // namespace rsexp
