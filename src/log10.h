// log10 rounded correctly: the double nearest to the exact value, the same
// bits on every processor, compiler and C library. The curve's points are
// log10 n and log10(R/S); the C library's log10 is off by an ulp on a few of
// them, and not on the same ones from one library to the next.
#pragma once

namespace rsexp {

// log10(x) rounded to nearest. log10(+0 or -0) is -infinity, log10(x < 0)
// is a NaN, log10(+inf) is +inf, a NaN gives a NaN; exact powers of ten give
// exact integers. Built from IEEE additions, multiplications and comparisons
// only (no fused multiply-add, no long double, no library call), so nothing
// but the operands decides the result.
double log10cr(double x);

namespace log10_detail {

// The two stages of log10cr, for its tests and benchmarks. The fast one
// computes in double-double and returns its result with `decided` true when
// an error bound shows it is the rounded value; otherwise the slow one, in
// 256-bit fixed point, gives it. Both take a positive finite x.
double fast(double x, bool& decided);
double slow(double x);

}  // namespace log10_detail
}  // namespace rsexp
