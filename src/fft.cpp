#include "fp_contract.h"

#include "fft.h"

#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

// With FMA available, GCC's SLP vectorizer turns the butterfly's complex
// product into a fused multiply-add-subtract, contraction off or not, and
// the noise (and so the calibration) would then differ from one build to
// the next. Vectorizing these few pairs is not worth that.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-slp-vectorize")
#endif

namespace rsexp {

namespace {

// sin x and cos x for 0 <= x <= pi/4, by their Taylor series in Horner's
// form up to x^19/19! and x^18/18!: the first terms left out are below
// 2^-67 of the result there. The library's sin and cos may differ in the last bit from
// one C library to the next.
constexpr int terms = 9;

struct Coefficients {
    double sin[terms];  // (-1)^k / (2k + 1)!, k = 1 .. terms
    double cos[terms];  // (-1)^k / (2k)!
};

constexpr Coefficients coefficients()
{
    Coefficients c{};
    double f = 1;  // 1 / m!, rounded once each step
    for (int m = 1; m <= 2 * terms + 1; ++m) {
        f /= m;
        const double signed_f = (m / 2) % 2 == 0 ? f : -f;
        if (m >= 2 && m % 2 == 0) c.cos[m / 2 - 1] = signed_f;
        if (m >= 3 && m % 2 == 1) c.sin[m / 2 - 1] = signed_f;
    }
    return c;
}

constexpr Coefficients series = coefficients();

double sine(double x)
{
    const double x2 = x * x;
    double p = series.sin[terms - 1];
    for (int k = terms - 2; k >= 0; --k) p = series.sin[k] + x2 * p;
    return x + x * (x2 * p);
}

double cosine(double x)
{
    const double x2 = x * x;
    double p = series.cos[terms - 1];
    for (int k = terms - 2; k >= 0; --k) p = series.cos[k] + x2 * p;
    return 1 + x2 * p;
}

// cos and sin of 2 pi j / L for 0 <= j < L / 2 (L a power of two >= 2).
// The angle is brought into the first octant by the circle's symmetries,
// on the integer j, so that the series only ever see 0 .. pi/4 and the
// reduction rounds nothing.
std::complex<double> turn(std::size_t j, std::size_t length)
{
    bool reflected = false;  // pi - angle: the cosine changes sign
    if (4 * j > length) {
        j = length / 2 - j;
        reflected = true;
    }
    bool swapped = false;  // pi/2 - angle: cosine and sine change places
    if (8 * j > length) {
        j = length / 4 - j;
        swapped = true;
    }
    // 2 pi / L is exact, L being a power of two: one rounding, in the product.
    constexpr double two_pi = 6.283185307179586476925286766559;
    const double x = static_cast<double>(j) * (two_pi / static_cast<double>(length));
    double c = cosine(x);
    double s = sine(x);
    if (swapped) std::swap(c, s);
    if (reflected) c = -c;
    return {c, s};
}

}  // namespace

void fft(std::span<std::complex<double>> a, bool inverse)
{
    const std::size_t length = a.size();
    if (length == 0 || (length & (length - 1)) != 0)
        throw std::invalid_argument("fft: the length is not a power of two");

    // Bit-reversed order, so that the passes below combine neighbours.
    for (std::size_t i = 1, j = 0; i < length; ++i) {
        std::size_t bit = length >> 1;
        for (; (j & bit) != 0; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }

    // w[j] = exp(-+ 2 pi i j / L); a pass over blocks of m takes every
    // (L / m)-th of them.
    std::vector<std::complex<double>> w(length / 2);
    for (std::size_t j = 0; j < w.size(); ++j) {
        const std::complex<double> t = turn(j, length);
        w[j] = {t.real(), inverse ? t.imag() : -t.imag()};
    }

    // The products written out rather than by std::complex's operator*,
    // whose form (and treatment of infinities) is the library's choice.
    for (std::size_t m = 2; m <= length; m <<= 1) {
        const std::size_t half = m / 2;
        const std::size_t step = length / m;
        for (std::size_t start = 0; start < length; start += m) {
            for (std::size_t j = 0; j < half; ++j) {
                const std::complex<double> t = w[j * step];
                std::complex<double>& u = a[start + j];
                std::complex<double>& v = a[start + j + half];
                const double vr = v.real() * t.real() - v.imag() * t.imag();
                const double vi = v.real() * t.imag() + v.imag() * t.real();
                v = {u.real() - vr, u.imag() - vi};
                u = {u.real() + vr, u.imag() + vi};
            }
        }
    }
}

}  // namespace rsexp
