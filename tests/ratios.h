// The curve of a series together with the ratios it takes the log10 of, as
// the program computes them (one thread, the best kernel).
#pragma once

#include <span>
#include <vector>

#include "analysis.h"
#include "chunks.h"
#include "share.h"

inline bool curve_with_ratios(const std::vector<double>& series, std::vector<rsexp::Plot>& curve,
                              std::vector<double>& ratios)
{
    const auto n = static_cast<std::int64_t>(series.size());
    std::vector<rsexp::Sums> nodes;
    if (rsexp::part(std::span<const double>(series), 0, rsexp::chunk_count(n), 1, nodes, {}) !=
        rsexp::Ending::done)
        return false;
    rsexp::Tree tree(n);
    for (rsexp::Sums& node : nodes) tree.add(std::move(node));
    tree.finish(curve, &ratios);
    return true;
}
