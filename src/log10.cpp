#include "fp_contract.h"

#include "log10.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "log10_table.h"

namespace rsexp {

namespace {

namespace table = log10_table;

// ---------------------------------------------------------------------------
// Double-double arithmetic from error-free transformations. Every operation
// is an IEEE double addition or multiplication, rounded to nearest; the
// pragma of fp_contract.h keeps the compiler from fusing any of them, and
// on 32-bit x86 it computes in SSE2 registers (-mfpmath=sse), as x87's wider
// intermediates would break the transformations.

struct Dd {
    double hi, lo;
};

// a + b exactly, as the rounded sum and its error (Knuth).
Dd two_sum(double a, double b)
{
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// The same when |a| >= |b| (Dekker).
Dd fast_two_sum(double a, double b)
{
    const double s = a + b;
    return {s, b - (s - a)};
}

// a * b exactly (Dekker, with Veltkamp's splitting into 26-bit halves): no
// fused multiply-add is needed, nor may one be used.
Dd two_prod(double a, double b)
{
    constexpr double splitter = 134217729.0;  // 2^27 + 1
    const double ta = splitter * a, tb = splitter * b;
    const double ah = ta - (ta - a), al = a - ah;
    const double bh = tb - (tb - b), bl = b - bh;
    const double p = a * b;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

// x = 2^e * m with m in [0.707, 1.414), and ln m as a double-double.
struct Reduced {
    int e;
    double m;
    Dd ln_m;
};

Reduced reduce(double x)
{
    auto bits = std::bit_cast<std::uint64_t>(x);
    int e = static_cast<int>(bits >> 52) - 1023;
    if ((bits >> 52) == 0) {  // subnormal: made normal by an exact scaling
        bits = std::bit_cast<std::uint64_t>(x * 0x1p54);
        e = static_cast<int>(bits >> 52) - 1023 - 54;
    }
    constexpr std::uint64_t fraction = (std::uint64_t{1} << 52) - 1;
    const auto i = static_cast<int>((bits >> 44) & 0xff);
    std::uint64_t biased = 1023;
    if (i >= table::fold) {  // m/2, so that x just below a power of two keeps
        biased = 1022;       // its small logarithm (no e ln 2 to cancel)
        ++e;
    }
    const double m = std::bit_cast<double>((bits & fraction) | (biased << 52));
    const table::Entry& t = table::entries[i];

    // z = m r - 1 exactly: m r is near 1, so its rounded part minus 1 is
    // exact (Sterbenz), and |z| < 2^-8.
    const Dd p = two_prod(m, t.r);
    const Dd z = two_sum(p.hi - 1.0, p.lo);

    // ln(1 + z) = z - z^2/2 + z^3/3 - z^4 (1/4 - z/5 + ...): the first three
    // terms in double-double, the rest, below 2^-26 |z|, in double, with
    // terms up to z^11 (z^12/12 < 2^-91 |z|).
    const Dd s = two_prod(z.hi, z.hi);
    const Dd c = two_prod(s.hi, z.hi);  // z.hi^3
    const double c_lo = c.lo + s.lo * z.hi;
    const Dd third = two_prod(c.hi, table::third_hi);  // z.hi^3 / 3
    const double third_lo = third.lo + (c.hi * table::third_lo + c_lo * table::third_hi);
    const double zh = z.hi;
    double tail = -1.0 / 11;
    tail = tail * zh + 1.0 / 10;
    tail = tail * zh - 1.0 / 9;
    tail = tail * zh + 1.0 / 8;
    tail = tail * zh - 1.0 / 7;
    tail = tail * zh + 1.0 / 6;
    tail = tail * zh - 1.0 / 5;
    tail = tail * zh + 1.0 / 4;
    tail *= s.hi * s.hi;

    Dd sum = two_sum(zh, -0.5 * s.hi);
    const Dd with_cube = two_sum(sum.hi, third.hi);
    double lo = sum.lo + with_cube.lo;
    // z.lo, the z.lo terms of -z^2/2 and z^3/3, and the small parts.
    lo += z.lo - (0.5 * s.lo + zh * z.lo) + (s.hi * z.lo + third_lo) - tail;
    sum = fast_two_sum(with_cube.hi, lo);

    // ln m = -ln r + ln(1 + z).
    const Dd ln = two_sum(t.ln_hi, sum.hi);
    return {e, m, fast_two_sum(ln.hi, ln.lo + (t.ln_lo + sum.lo))};
}

// log10 x = e log10 2 + ln m log10 e, as a double-double.
Dd combine(const Reduced& r)
{
    const Dd p = two_prod(r.ln_m.hi, table::log10_e_hi);
    const double p_lo = p.lo + (r.ln_m.hi * table::log10_e_lo + r.ln_m.lo * table::log10_e_hi);
    if (r.e == 0) return fast_two_sum(p.hi, p_lo);
    // log10_2_hi has 42 bits, so e * log10_2_hi is exact. With e != 0 the
    // result is at least 0.15 in magnitude and half the larger term: what the
    // terms' roundings leave is small against it too.
    const double e = r.e;
    const Dd sum = two_sum(e * table::log10_2_hi, p.hi);
    return fast_two_sum(sum.hi, sum.lo + (p_lo + e * table::log10_2_lo));
}

// ---------------------------------------------------------------------------
// The slow path: 288-bit two's complement fixed point, 256 fraction bits, in
// 32-bit limbs (low first), with integer arithmetic only, which every
// processor does alike. Each operation truncates below 2^-256 at most.

constexpr std::size_t limbs = 9;
constexpr std::size_t product_limbs = 2 * limbs;
using Fixed = std::array<std::uint32_t, limbs>;

bool negative(const Fixed& a) { return (a[limbs - 1] >> 31) != 0; }

bool is_zero(const Fixed& a)
{
    for (const std::uint32_t w : a)
        if (w != 0) return false;
    return true;
}

Fixed negate(Fixed a)
{
    std::uint64_t carry = 1;
    for (std::uint32_t& w : a) {
        const std::uint64_t t = std::uint64_t{static_cast<std::uint32_t>(~w)} + carry;
        w = static_cast<std::uint32_t>(t);
        carry = t >> 32;
    }
    return a;
}

Fixed magnitude(const Fixed& a) { return negative(a) ? negate(a) : a; }

Fixed add(const Fixed& a, const Fixed& b)
{
    Fixed out{};
    std::uint64_t carry = 0;
    for (std::size_t k = 0; k < limbs; ++k) {
        const std::uint64_t t = std::uint64_t{a[k]} + b[k] + carry;
        out[k] = static_cast<std::uint32_t>(t);
        carry = t >> 32;
    }
    return out;
}

Fixed sub(const Fixed& a, const Fixed& b) { return add(a, negate(b)); }

Fixed one()
{
    Fixed a{};
    a[limbs - 1] = 1;  // 2^256 / 2^256
    return a;
}

// a * b, truncated toward zero. |a b| must stay below 2^31.
Fixed mul(const Fixed& a, const Fixed& b)
{
    const Fixed x = magnitude(a), y = magnitude(b);
    std::array<std::uint32_t, product_limbs> prod{};
    for (std::size_t i = 0; i < limbs; ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < limbs; ++j) {
            const std::uint64_t t = std::uint64_t{x[i]} * y[j] + prod[i + j] + carry;
            prod[i + j] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        prod[i + limbs] = static_cast<std::uint32_t>(carry);
    }
    Fixed out{};
    for (std::size_t k = 0; k < limbs; ++k) out[k] = prod[k + limbs - 1];  // / 2^256
    return negative(a) != negative(b) ? negate(out) : out;
}

// a * k for a small integer k, exact while it fits.
Fixed mul_int(const Fixed& a, int k)
{
    const Fixed x = magnitude(a);
    const std::uint64_t f = k < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(k))
                                  : static_cast<std::uint64_t>(k);
    Fixed out{};
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < limbs; ++i) {
        const std::uint64_t t = x[i] * f + carry;
        out[i] = static_cast<std::uint32_t>(t);
        carry = t >> 32;
    }
    return negative(a) != (k < 0) ? negate(out) : out;
}

// a / k for 0 < k < 2^32, truncated toward zero.
Fixed div_small(const Fixed& a, std::uint32_t k)
{
    Fixed x = magnitude(a);
    std::uint64_t rem = 0;
    for (std::size_t i = limbs; i-- > 0;) {
        const std::uint64_t cur = (rem << 32) | x[i];
        x[i] = static_cast<std::uint32_t>(cur / k);
        rem = cur % k;
    }
    return negative(a) ? negate(x) : x;
}

// a / 2^s for 0 < s < 32, truncated toward zero.
Fixed shift_down(const Fixed& a, int s)
{
    Fixed x = magnitude(a);
    for (std::size_t i = 0; i < limbs; ++i) {
        const std::uint32_t above = i + 1 < limbs ? x[i + 1] : 0;
        x[i] = static_cast<std::uint32_t>(
            ((std::uint64_t{above} << 32) | x[i]) >> s);
    }
    return negative(a) ? negate(x) : x;
}

// A double of magnitude below 2^31, exactly, but for bits below 2^-256.
Fixed from_double(double d)
{
    const auto bits = std::bit_cast<std::uint64_t>(d);
    const auto field = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t sig = bits & ((std::uint64_t{1} << 52) - 1);
    int shift = -1074 + 256;  // d = sig * 2^(shift - 256)
    if (field != 0) {
        sig |= std::uint64_t{1} << 52;
        shift = field - 1075 + 256;
    }
    Fixed out{};
    for (int b = 0; b < 53; ++b) {
        const int at = b + shift;
        if (((sig >> b) & 1) != 0 && at >= 0) out[static_cast<std::size_t>(at / 32)] |= std::uint32_t{1} << (at % 32);
    }
    return (bits >> 63) != 0 ? negate(out) : out;
}

bool bit(const Fixed& a, int at)
{
    return at >= 0 && ((a[static_cast<std::size_t>(at / 32)] >> (at % 32)) & 1) != 0;
}

// a rounded to the nearest double, ties to even. |a| is at least 2^-200
// here, so the double is normal and takes all its 53 bits from a.
double to_double(const Fixed& a)
{
    const Fixed x = magnitude(a);
    int top = 32 * static_cast<int>(limbs) - 1;
    while (top >= 0 && !bit(x, top)) --top;
    if (top < 0) return 0.0;
    std::uint64_t sig = 0;
    for (int b = top; b > top - 53; --b) sig = (sig << 1) | (bit(x, b) ? 1u : 0u);
    bool sticky = false;
    for (int b = top - 54; b >= 0 && !sticky; --b) sticky = bit(x, b);
    if (bit(x, top - 53) && (sticky || (sig & 1) != 0)) ++sig;
    int exponent = top - 256;
    if (sig >> 53 != 0) {  // rounded up to the next power of two
        sig >>= 1;
        ++exponent;
    }
    const int biased_exponent = exponent + 1023;
    const auto biased = static_cast<std::uint64_t>(biased_exponent);
    const std::uint64_t sign = negative(a) ? std::uint64_t{1} << 63 : 0;
    return std::bit_cast<double>(sign | (biased << 52) | (sig & ((std::uint64_t{1} << 52) - 1)));
}

// e^-y for |y| < 1: the Taylor series at y / 2^10, squared ten times.
Fixed exp_minus(const Fixed& y)
{
    constexpr int halvings = 10;
    const Fixed t = negate(shift_down(y, halvings));
    Fixed sum = one(), term = one();
    for (std::uint32_t k = 1; k < 64; ++k) {
        term = div_small(mul(term, t), k);
        if (is_zero(term)) break;
        sum = add(sum, term);
    }
    for (int k = 0; k < halvings; ++k) sum = mul(sum, sum);
    return sum;
}

Fixed constant(const std::uint32_t (&limbs_of)[limbs])
{
    Fixed a{};
    for (std::size_t k = 0; k < limbs; ++k) a[k] = limbs_of[k];
    return a;
}

// ln m refined from the fast path's y0 by one step of Newton's method for
// e^y = m, done exactly: ln m = y0 + ln(1 + d) with d = m e^-y0 - 1, and
// |d| is about the fast path's error, below 2^-60, so the series of
// ln(1 + d) ends after a few terms. The result is within 2^-230 of log10 x,
// whose magnitude is at least 2^-55 when it is not 0: the correct rounding
// is then decided for every double, whose hardest cases need far less.
double refine(const Reduced& r)
{
    const Fixed y0 = add(from_double(r.ln_m.hi), from_double(r.ln_m.lo));
    const Fixed d = sub(mul(from_double(r.m), exp_minus(y0)), one());
    Fixed series = d, power = d;
    for (std::uint32_t k = 2; k < 64; ++k) {
        power = mul(power, d);
        if (is_zero(power)) break;
        const Fixed term = div_small(power, k);
        series = k % 2 == 0 ? sub(series, term) : add(series, term);
    }
    const Fixed ln_m = add(y0, series);
    return to_double(add(mul(ln_m, constant(table::log10_e_fixed)),
                         mul_int(constant(table::log10_2_fixed), r.e)));
}

}  // namespace

namespace log10_detail {

double fast(double x, bool& decided)
{
    const Dd y = combine(reduce(x));
    // The double-double is within 2^-72 |y| of log10 x (the terms left out
    // and the roundings above add up to less than 2^-74 |y|). When y plus or
    // minus that bound rounds to the same double, so does log10 x.
    const double bound = (y.hi < 0.0 ? -y.hi : y.hi) * 0x1p-72;
    const double up = y.hi + (y.lo + bound), down = y.hi + (y.lo - bound);
    decided = up == down;
    return up;
}

double slow(double x) { return refine(reduce(x)); }

}  // namespace log10_detail

double log10cr(double x)
{
    if (!(x > 0.0)) {
        if (x == 0.0) return -std::numeric_limits<double>::infinity();
        return std::numeric_limits<double>::quiet_NaN();  // x < 0, or a NaN
    }
    if (x == std::numeric_limits<double>::infinity()) return x;
    bool decided = false;
    const double y = log10_detail::fast(x, decided);
    return decided ? y : log10_detail::slow(x);
}

}  // namespace rsexp
