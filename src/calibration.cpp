/*
 * Turns a measured H into the true H and interval that fit it, by inverting three curves over a
 * grid of true H: the mean, low and high points of simulated estimates. The curves come from
 * tabled(), which copies or interpolates built-in rows, or from simulate(), which draws series at
 * each grid point and summarises their H with standing(). Both fill a Calibration for calibrate()
 * to invert, and no state is kept between calls.
 */
#include "fp_contract.h"

#include "calibration.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <new>
#include <span>

#include "baseline.h"
#include "calibration_table.h"
#include "copies.h"
#include "fgn.h"
#include "log10.h"

namespace rsexp {

namespace {

constexpr int points = 14;
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

namespace table = calibration_table;

Calibration row(const table::Row& r)
{
    Calibration c;
    c.n = r.n;
    c.copies = r.copies;
    c.grid.assign(std::begin(table::grid), std::end(table::grid));
    c.mean.assign(std::begin(r.mean), std::end(r.mean));
    c.low.assign(std::begin(r.low), std::end(r.low));
    c.high.assign(std::begin(r.high), std::end(r.high));
    return c;
}

// inf {H : f(H) >= e} for f linear between the grid points.
double first_reach(const std::vector<double>& grid, const std::vector<double>& f, double e)
{
    if (f[0] > e) return -infinity;
    if (f[0] == e) return grid[0];
    for (std::size_t i = 1; i < f.size(); ++i) {
        // Skipping values below e makes the divisor positive even where f dips. With grid 0.30,
        // 0.35, 0.40, 0.45 and f 0.4, 0.6, 0.5, 0.7, e = 0.55 stops at i = 1 and gives 0.3375.
        if (f[i] < e) continue;
        // f[i - 1] < e <= f[i]
        return grid[i - 1] + (e - f[i - 1]) / (f[i] - f[i - 1]) * (grid[i] - grid[i - 1]);
    }
    return infinity;
}

// sup {H : f(H) <= e}.
double last_below(const std::vector<double>& grid, const std::vector<double>& f, double e)
{
    const std::size_t last = f.size() - 1;
    if (f[last] < e) return infinity;
    if (f[last] == e) return grid[last];
    // Scans down from the last segment, so a dip yields the highest crossing: the same four points
    // and e = 0.55 stop at i = 2 and give 0.4125.
    for (std::size_t i = last; i-- > 0;) {
        if (f[i] > e) continue;
        // f[i] <= e < f[i + 1]
        return grid[i] + (e - f[i]) / (f[i + 1] - f[i]) * (grid[i + 1] - grid[i]);
    }
    return -infinity;
}

// The inversions index all curves by the grid's size and need a first and a last point. A NaN
// fails every comparison there, so it has to be caught beforehand.
bool usable(const Calibration& c)
{
    const std::size_t size = c.grid.size();
    if (size < 2 || c.mean.size() != size || c.low.size() != size || c.high.size() != size)
        return false;
    for (const auto* v : {&c.grid, &c.mean, &c.low, &c.high})
        for (const double x : *v)
            if (std::isnan(x)) return false;
    return true;
}

}  // namespace

std::vector<double> calibration_grid()
{
    std::vector<double> grid(points);
    // Dividing whole hundredths avoids the rounding that repeated steps of 0.05 would build up.
    for (int i = 0; i < points; ++i) grid[static_cast<std::size_t>(i)] = (30 + 5 * i) / 100.0;
    return grid;
}

std::int64_t tabled_shortest()
{
    return std::begin(table::rows)->n;
}

std::int64_t tabled_longest()
{
    return std::prev(std::end(table::rows))->n;
}

std::optional<Calibration> tabled(std::int64_t n)
{
    // Past this check lower_bound always finds a row, and one that is not an exact match has a
    // predecessor. The rows must be in ascending n.
    if (n < tabled_shortest() || n > tabled_longest()) return std::nullopt;
    const auto* above = std::lower_bound(std::begin(table::rows), std::end(table::rows), n,
                                         [](const table::Row& r, std::int64_t m) { return r.n < m; });
    if (above->n == n) return row(*above);
    const table::Row& a = *std::prev(above);
    const table::Row& b = *above;
    // log10cr, not the library's log: the same weight on every platform.
    const double from = log10cr(static_cast<double>(a.n));
    // For example, n = 2048 between rows at 1024 and 4096 gives w = 0.5.
    const double w = (log10cr(static_cast<double>(n)) - from) /
                     (log10cr(static_cast<double>(b.n)) - from);
    Calibration c = row(a);
    c.n = n;
    c.copies = std::min(a.copies, b.copies);
    for (std::size_t i = 0; i < c.grid.size(); ++i) {
        c.mean[i] += w * (b.mean[i] - a.mean[i]);
        c.low[i] += w * (b.low[i] - a.low[i]);
        c.high[i] += w * (b.high[i] - a.high[i]);
    }
    return c;
}

Ending simulate(std::int64_t n, int count, std::uint64_t seed, unsigned threads, Calibration& out,
                const Stop& stop, const Tick& tick)
{
    out.n = n;
    out.copies = count;
    out.grid = calibration_grid();
    // Grid points not reached before an early return stay NaN, which makes calibrate() answer NaN.
    out.mean.assign(points, nan);
    out.low.assign(points, nan);
    out.high.assign(points, nan);
    if (n < 4 || count < 1) return Ending::done;
    try {
        const std::uint64_t windows = window_count(n) * static_cast<std::uint64_t>(count);
        std::vector<double> h;
        for (std::size_t g = 0; g < out.grid.size(); ++g) {
            const Fgn process(n, out.grid[g]);
            // Streams by grid point and copy, not by their rank in the run,
            // so that more copies keep the first ones.
            const std::uint64_t first = static_cast<std::uint64_t>(g) << 32;
            const Maker make = [&process, seed, first](std::uint64_t k, std::vector<double>& series) {
                process.draw(seed, first + k, series);
            };
            Tick each;
            if (tick) {
                // Each copies() call counts from zero, so the windows of earlier grid points are
                // added: the third point starts at 2 * windows.
                const std::uint64_t before = windows * g;
                each = [&tick, before](std::uint64_t done) { tick(before + done); };
            }
            const Ending ending = copies(n, count, make, threads, h, nullptr, stop, each);
            if (ending != Ending::done) return ending;
            // With NaN for the series' H, standing() returns after the mean and quantiles, without
            // ranking anything.
            const Standing s = standing(nan, h);
            out.mean[g] = s.mean;
            out.low[g] = s.low;
            out.high[g] = s.high;
        }
    } catch (const std::bad_alloc&) {
        return Ending::no_memory;
    }
    return Ending::done;
}

Interval calibrate(const Calibration& calibration, double estimate)
{
    if (std::isnan(estimate) || !usable(calibration)) return {nan, nan, nan};
    const std::vector<double>& grid = calibration.grid;
    // The ends swap curves: the high curve reaches the estimate at a smaller true H, so it gives
    // the interval's low end.
    return {first_reach(grid, calibration.mean, estimate),
            first_reach(grid, calibration.high, estimate),
            last_below(grid, calibration.low, estimate)};
}

}  // namespace rsexp
