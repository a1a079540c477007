#include "fp_contract.h"

#include "analysis.h"

#include <cstdint>
#include <limits>
#include <new>
#include <utility>

#include "chunks.h"
#include "share.h"

namespace rsexp {

std::uint64_t window_count(std::int64_t n)
{
    if (n < 3) return 0;
    const auto u = static_cast<std::uint64_t>(n);
    return (u - 1) * (u - 2) / 2;
}

Ending curve(std::span<const double> series, std::vector<Plot>& out, unsigned threads,
             const Stop& stop, const Tick& tick, Kernel kernel)
{
    try {
        const auto n = static_cast<std::int64_t>(series.size());
        // Everything that follows the windows is allocated before them: once
        // threads have run, the memory of their stacks stays mapped for the
        // next ones, and a run must not fail then for want of it.
        std::vector<Sums> nodes;
        nodes.reserve(32);
        Tree tree(n);
        if (n >= 4 && n <= std::numeric_limits<std::int32_t>::max())
            out.reserve(static_cast<std::size_t>(n - 2));
        const Ending ending = part(series, 0, chunk_count(n), threads, nodes, stop, tick, kernel);
        if (ending != Ending::done) return ending;
        for (Sums& node : nodes) tree.add(std::move(node));
        tree.finish(out);
        return Ending::done;
    } catch (const std::bad_alloc&) {
        return Ending::no_memory;
    }
}

bool curve(const std::vector<double>& series, std::vector<Plot>& out, unsigned threads,
           const Tick& tick, Kernel kernel)
{
    return curve(std::span<const double>(series), out, threads, Stop{}, tick, kernel) ==
           Ending::done;
}

double slope(const std::vector<Plot>& table)
{
    // Two passes: centring first keeps the fit exact to the last digit even
    // where the sums of squares of x are large against their spread.
    const double c = static_cast<double>(table.size());
    double sx = 0.0, sy = 0.0;
    for (const Plot& p : table) {
        sx += p.x;
        sy += p.y;
    }
    const double mx = sx / c, my = sy / c;
    double sxy = 0.0, sxx = 0.0;
    for (const Plot& p : table) {
        const double dx = p.x - mx;
        sxy += dx * (p.y - my);
        sxx += dx * dx;
    }
    return sxy / sxx;
}

}  // namespace rsexp
