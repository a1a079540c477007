// Fuzzes the analysis on short series against the tests' high-precision
// reference (tests/reference.h).
//
// Input: byte 0 gives the length N = 4 .. 64, byte 1 a power-of-two scale,
// bytes 2..4 an offset; then each value is a kind byte and its operands (see
// decode), so that runs of equal values, small steps on a large offset,
// values of wildly different magnitude and raw doubles all turn up. The curve
// is computed with 1 and with 3 threads (which must agree bit for bit), and
// each y and H must match the reference to 1e-9, relative, or absolute where
// the reference's value is below 1e-3; NaN exactly where it is NaN. Every
// kernel the processor supports must give the SSE2 kernel's bits.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "analysis.h"
#include "reference.h"

namespace {

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool take(std::uint8_t& b)
    {
        if (at_ == size_) return false;
        b = data_[at_++];
        return true;
    }
    bool take(std::int8_t& v)
    {
        std::uint8_t b = 0;
        if (!take(b)) return false;
        v = static_cast<std::int8_t>(b);
        return true;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Any power of two a double can hold, subnormals included.
int power(std::uint8_t b) { return -1074 + b * 2098 / 255; }

double finite(double v)
{
    if (std::isnan(v)) return 0.0;
    if (std::isinf(v)) return std::copysign(DBL_MAX, v);
    return v;
}

std::vector<double> decode(Bytes& in)
{
    std::uint8_t count = 0, scale = 0, hi = 0, lo = 0, lift = 0;
    if (!in.take(count) || !in.take(scale) || !in.take(hi) || !in.take(lo) || !in.take(lift))
        return {};
    const std::size_t n = 4 + count % 61;
    const int s = power(scale);
    const auto whole = static_cast<std::int16_t>(static_cast<std::uint16_t>((hi << 8) | lo));
    // The offset sits up to 2^63 steps above the values' own steps of 2^s.
    const double offset = finite(std::ldexp(static_cast<double>(whole), s + lift % 64));

    std::vector<double> x;
    while (x.size() < n) {
        std::uint8_t kind = 0;
        std::int8_t m = 0;
        std::uint8_t extra = 0;
        if (!in.take(kind)) break;
        const double last = x.empty() ? offset : x.back();
        double v = 0.0;
        switch (kind % 8) {
        case 0:  // a repeat
            v = last;
            break;
        case 1:  // a small step on the offset
            if (!in.take(m)) return x;
            v = offset + std::ldexp(m, s);
            break;
        case 2:  // a small value without the offset
            if (!in.take(m)) return x;
            v = std::ldexp(m, s);
            break;
        case 3:  // a larger step on the offset
            if (!in.take(m) || !in.take(extra)) return x;
            v = offset + std::ldexp(m, s + extra % 64);
            break;
        case 4:  // any magnitude at all
            if (!in.take(m) || !in.take(extra)) return x;
            v = std::ldexp(m, power(extra));
            break;
        case 5: {  // raw bits
            std::uint64_t bits = 0;
            for (int k = 0; k < 8; ++k) {
                if (!in.take(extra)) return x;
                bits = bits << 8 | extra;
            }
            std::memcpy(&v, &bits, sizeof v);
            break;
        }
        case 6:
            v = -last;
            break;
        default:
            v = offset;
            break;
        }
        x.push_back(finite(v));
    }
    return x;
}

[[noreturn]] void fail(const char* what, std::size_t i, double got, double want,
                       const std::vector<double>& x)
{
    std::fprintf(stderr, "analysis mismatch: %s [%zu]: got %.17g, want %.17g\nseries:", what, i,
                 got, want);
    for (const double v : x) std::fprintf(stderr, " %a", v);
    std::fprintf(stderr, "\n");
    std::abort();
}

bool close(double got, double want)
{
    if (std::isnan(want) || std::isnan(got)) return std::isnan(want) && std::isnan(got);
    if (got == want) return true;
    const double tol = std::fabs(want) < 1e-3 ? 1e-9 : 1e-9 * std::fabs(want);
    return std::fabs(got - want) <= tol;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Bytes in(data, size);
    const std::vector<double> x = decode(in);
    if (x.size() < 4) return 0;

    std::vector<rsexp::Plot> one, three;
    if (!rsexp::curve(x, one, 1, {}, rsexp::Kernel::sse2) || !rsexp::curve(x, three, 3)) {
        std::fprintf(stderr, "curve() ran out of memory on %zu values\n", x.size());
        std::abort();
    }
    const reference::Result want = reference::analyse(x);
    if (one.size() != x.size() - 2 || three.size() != one.size())
        fail("points", 0, static_cast<double>(one.size()), static_cast<double>(x.size() - 2), x);
    for (std::size_t i = 0; i < one.size(); ++i) {
        if (!same_bits(one[i].x, three[i].x)) fail("x, 1 vs 3 threads", i, three[i].x, one[i].x, x);
        if (!same_bits(one[i].y, three[i].y)) fail("y, 1 vs 3 threads", i, three[i].y, one[i].y, x);
        if (!close(one[i].x, want.x[i])) fail("x", i, one[i].x, want.x[i], x);
        if (!close(one[i].y, want.y[i])) fail("y", i, one[i].y, want.y[i], x);
    }
    for (const rsexp::Kernel kernel : rsexp::all_kernels) {
        if (kernel == rsexp::Kernel::sse2 || !rsexp::supported(kernel)) continue;
        std::vector<rsexp::Plot> wide;
        if (!rsexp::curve(x, wide, 1, {}, kernel)) std::abort();
        for (std::size_t i = 0; i < one.size(); ++i) {
            if (!same_bits(one[i].y, wide[i].y))
                fail(rsexp::kernel_name(kernel), i, wide[i].y, one[i].y, x);
        }
    }
    const double h = rsexp::slope(one);
    if (!close(h, want.h)) fail("H", 0, h, want.h, x);
    return 0;
}
