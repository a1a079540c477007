// An independent, slow and careful computation of the curve and H, used only
// to check the program. It follows the definition literally, window by
// window, in 113-bit binary floating point (__float128 on x86, long double on
// 64-bit ARM Linux, which is the same IEEE binary128): two-pass mean and
// standard deviation, running sums of deviations formed one by one.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace reference {

#ifdef __SIZEOF_FLOAT128__
using quad = __float128;
#else
static_assert(LDBL_MANT_DIG == 113, "the reference needs a 113-bit floating-point type");
using quad = long double;
#endif

inline quad qsqrt(quad v)
{
    if (v <= 0) return v < 0 ? quad(NAN) : quad(0);
    quad s = sqrtl(static_cast<long double>(v));
    s = (s + v / s) / 2;  // one Newton step doubles the 64 bits of sqrtl
    return (s + v / s) / 2;
}

// ln m as 2 atanh(s), s = (m - 1) / (m + 1): the odd powers of s over their
// exponents, summed until they no longer count. For m in [0.7, 1.4),
// |s| < 0.18; for m = 2, s = 1/3.
inline quad qlog_near1(quad m)
{
    const quad s = (m - 1) / (m + 1), s2 = s * s;
    quad sum = s, power = s;
    for (int k = 3; k < 200; k += 2) {
        power *= s2;
        const quad next = sum + power / k;
        if (next == sum) break;
        sum = next;
    }
    return 2 * sum;
}

// log10 of a positive finite double in 113-bit arithmetic, from the series
// above alone: ln 2 = 2 atanh(1/3) and ln 10 = 3 ln 2 + ln 1.25. Within
// 2^-106 of the exact value, relative, so it tells the correctly rounded
// double apart from its neighbours unless the exact value lies within that
// of the midpoint between two doubles.
inline quad qlog10(double x)
{
    static const quad ln2 = qlog_near1(2);
    static const quad ln10 = 3 * ln2 + qlog_near1(quad(1.25));
    int e = 0;
    quad m = std::frexp(x, &e);  // x = m 2^e, m in [0.5, 1), exact
    if (m < quad(0.7)) {
        m *= 2;
        --e;
    }
    return (e * ln2 + qlog_near1(m)) / ln10;
}

// Whether `got` is log10(x) rounded to nearest, by the 113-bit value: 1 yes,
// 0 no, -1 when that value is too near the midpoint between `got` and a
// neighbour to tell.
inline int rounded_log10(double x, double got)
{
    const quad ref = qlog10(x);
    const quad tol = (ref < 0 ? -ref : ref) * quad(0x1p-106);
    const quad below = (quad(std::nextafter(got, -INFINITY)) + got) / 2;
    const quad above = (quad(std::nextafter(got, INFINITY)) + got) / 2;
    if (ref > below + tol && ref < above - tol) return 1;
    if (ref < below - tol || ref > above + tol) return 0;
    return -1;
}

struct Result {
    std::vector<double> x, y;
    double h = 0;
};

inline Result analyse(const std::vector<double>& series)
{
    const int n = static_cast<int>(series.size());
    Result out;
    std::vector<quad> ys;
    for (int len = 3; len <= n; ++len) {
        quad sum_r = 0, sum_s = 0;
        for (int j = 0; j + len <= n; ++j) {
            quad mean = 0;
            for (int k = 0; k < len; ++k) mean += series[static_cast<size_t>(j + k)];
            mean /= len;
            quad ss = 0, run = 0, hi = 0, lo = 0;
            for (int k = 0; k < len; ++k) {
                const quad dev = series[static_cast<size_t>(j + k)] - mean;
                ss += dev * dev;
                // run is the sum of the first k deviations here, k = 0 .. len-1
                if (run > hi) hi = run;
                if (run < lo) lo = run;
                run += dev;
            }
            sum_r += hi - lo;
            sum_s += qsqrt(ss / len);
        }
        const quad ratio = sum_r / sum_s;  // the common 1/W cancels exactly
        const long double y = log10l(static_cast<long double>(ratio));
        out.x.push_back(static_cast<double>(log10l(static_cast<long double>(len))));
        out.y.push_back(static_cast<double>(y));
        ys.push_back(y);
    }
    // Least squares, centred.
    quad mx = 0, my = 0;
    const int c = n - 2;
    for (int i = 0; i < c; ++i) {
        mx += log10l(static_cast<long double>(i + 3));
        my += ys[static_cast<size_t>(i)];
    }
    mx /= c;
    my /= c;
    quad sxy = 0, sxx = 0;
    for (int i = 0; i < c; ++i) {
        const quad dx = log10l(static_cast<long double>(i + 3)) - mx;
        sxy += dx * (ys[static_cast<size_t>(i)] - my);
        sxx += dx * dx;
    }
    out.h = static_cast<double>(sxy / sxx);
    return out;
}

// The report's table and H lines as the reference would print them.
inline std::string text(const Result& r)
{
    auto g = [](double v) {
        if (std::isnan(v)) return std::string("nan");
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.6g", v);
        return std::string(buf);
    };
    std::string s;
    for (size_t i = 0; i < r.y.size(); ++i) s += g(r.x[i]) + " " + g(r.y[i]) + "\n";
    s += "H = " + g(r.h) + "\n";
    return s;
}

}  // namespace reference
