/*
 * Copies the series, refuses infinities and NaN, then shifts the whole copy by one common power of
 * two.
 */
#include "fp_contract.h"

#include "scale.h"

#include <algorithm>
#include <cmath>

namespace rsexp {

bool scaled(std::span<const double> series, std::vector<double>& x)
{
    x.assign(series.begin(), series.end());
    double big = 0.0;
    for (const double v : x) {
        if (!std::isfinite(v)) return false;
        big = std::max(big, std::fabs(v));
    }
    if (big > 0.0) {
        // ilogb rounds the base-2 logarithm down: for 1000 it gives 9, so the shift is 391 and the
        // largest magnitude lands between 2^400 and 2^401.
        const int shift = 400 - std::ilogb(big);
        for (double& v : x) v = std::ldexp(v, shift);
    }
    return true;
}

}  // namespace rsexp
