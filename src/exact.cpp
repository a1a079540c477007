#include "fp_contract.h"

#include "exact.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace rsexp {

namespace {

constexpr std::int64_t digit_mask = 0xffffffff;

}  // namespace

void Exact::put(double v, bool negative)
{
    // v = m 2^(b - 1074), m below 2^53: the fraction with its hidden bit, or
    // for a subnormal the fraction alone.
    const auto bits = std::bit_cast<std::uint64_t>(v);
    const auto field = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
    int b = 0;
    if (field != 0) {
        m |= std::uint64_t{1} << 52;
        b = field - 1;
    }
    if (m == 0) return;
    if (((bits >> 63) != 0) != negative) m = 0 - m;  // two's complement: a negative m
    const int i = b >> 5;
    const int shift = b & 31;
    // m in two pieces, each shifted to its place and split at digit edges;
    // each digit gets less than 2^33.
    const auto sm = static_cast<std::int64_t>(m);
    const std::int64_t lo = sm & digit_mask;
    const std::int64_t hi = sm >> 32;  // arithmetic: keeps the sign
    const std::int64_t lo_placed = lo << shift;
    d_[static_cast<std::size_t>(i)] += lo_placed & digit_mask;
    d_[static_cast<std::size_t>(i) + 1] += lo_placed >> 32;
    // hi << shift keeps the sign: |hi| < 2^21, so it stays below 2^53.
    const std::int64_t hi_placed = hi * (std::int64_t{1} << shift);
    d_[static_cast<std::size_t>(i) + 1] += hi_placed & digit_mask;
    d_[static_cast<std::size_t>(i) + 2] += hi_placed >> 32;
    low_ = std::min(low_, i);
    high_ = std::max(high_, i + 2);
    if (++pending_ == between_carries) carry();
}

void Exact::carry()
{
    pending_ = 0;
    if (high_ < 0) return;
    // Each digit keeps its low 32 bits; the rest, with its sign, moves up.
    // The top digit keeps whatever reaches it.
    std::int64_t c = 0;
    int i = low_;
    for (; i < digits - 1 && (i <= high_ || c != 0); ++i) {
        const std::int64_t v = d_[static_cast<std::size_t>(i)] + c;
        c = v >> 32;  // arithmetic: rounds toward minus infinity
        d_[static_cast<std::size_t>(i)] = v & digit_mask;
    }
    if (i == digits - 1) {
        d_[static_cast<std::size_t>(i)] += c;
    } else {
        --i;
    }
    high_ = std::max(high_, i);
}

double Exact::value()
{
    carry();
    if (high_ < 0) return 0.0;
    // A negative sum has its sign in the top digit; its magnitude is read
    // from the negated digits.
    if (d_[digits - 1] < 0) {
        Exact negated;
        std::int64_t c = 0;
        for (int i = 0; i < digits; ++i) {
            const std::int64_t v = c - d_[static_cast<std::size_t>(i)];
            c = i < digits - 1 ? v >> 32 : 0;
            negated.d_[static_cast<std::size_t>(i)] = i < digits - 1 ? (v & digit_mask) : v;
        }
        negated.low_ = 0;
        negated.high_ = digits - 1;
        return -negated.magnitude();
    }
    return magnitude();
}

double Exact::magnitude() const
{
    int h = high_;
    while (h >= 0 && d_[static_cast<std::size_t>(h)] == 0) --h;
    if (h < 0) return 0.0;
    const auto top_digit = static_cast<std::uint64_t>(d_[static_cast<std::size_t>(h)]);
    if (top_digit >> 32 != 0) return HUGE_VAL;
    const int top = 32 * h + 31 - std::countl_zero(static_cast<std::uint32_t>(top_digit));

    // The 64 bits from `top` down, and whether any bit below them is set.
    const auto digit = [&](int i) -> std::uint64_t {
        return i < low_ || i > h ? 0 : static_cast<std::uint64_t>(d_[static_cast<std::size_t>(i)]);
    };
    const int low = top - 63;
    const int q = low >= 0 ? low / 32 : -((-low + 31) / 32);
    const int s = low - 32 * q;
    std::uint64_t bits = (digit(q) >> s) | (digit(q + 1) << (32 - s));
    if (s != 0) bits |= digit(q + 2) << (64 - s);
    bool sticky = s != 0 && (digit(q) & ((std::uint64_t{1} << s) - 1)) != 0;
    for (int i = std::min(q, h) - 1; i >= low_ && !sticky; --i) sticky = digit(i) != 0;

    // To 53 bits, to nearest, ties to even.
    std::uint64_t keep = bits >> 11;
    const std::uint64_t rest = bits & 0x7ff;
    if (rest > 0x400 || (rest == 0x400 && (sticky || (keep & 1) != 0))) ++keep;
    // keep 2^(low + 11 - 1074): built from its fields where it is a normal
    // double, which is the common case and spares a library call.
    constexpr std::uint64_t hidden = std::uint64_t{1} << 52;
    int exponent = low + 11 - 1074 + 52;
    if (keep == 2 * hidden) {
        keep = hidden;
        ++exponent;
    }
    if (keep >= hidden && exponent >= -1022 && exponent <= 1023)
        return std::bit_cast<double>((static_cast<std::uint64_t>(exponent + 1023) << 52) | (keep - hidden));
    return std::ldexp(static_cast<double>(keep), exponent - 52);
}

void Exact::clear()
{
    if (high_ >= 0) std::fill(d_.begin() + low_, d_.begin() + high_ + 1, 0);
    d_[digits - 1] = 0;
    low_ = digits;
    high_ = -1;
    pending_ = 0;
}

}  // namespace rsexp
