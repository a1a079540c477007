// The run sequence of the program, shared by its entry points: the program
// itself and the one that spreads the analysis over MPI ranks. They differ
// only in how the curve is computed.
#pragma once

#include <functional>
#include <vector>

#include "analysis.h"

namespace rsexp {

// The process-wide table the program fills: entry k is window length k + 3.
extern std::vector<Plot> graph;

// Fills `out` with the curve of `series` (at least 4 values), calling `tick`
// with the windows done so far; false when memory ran out.
using Compute = std::function<bool(const std::vector<double>& series, std::vector<Plot>& out,
                                   const Tick& tick)>;

// Everything from the arguments to the report and the messages, but the
// pause: returns the exit status.
int run(int argc, char** argv, const Compute& compute);

}  // namespace rsexp
