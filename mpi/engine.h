// The curve spread over the ranks of MPI_COMM_WORLD (MPI is initialised,
// with at least MPI_THREAD_FUNNELED).
#pragma once

#include <vector>

#include "analysis.h"
#include "chunks.h"
#include "share.h"

namespace rsexp::engine {

// Rank 0: hands the series to every rank and does its own part of the
// curve, then adds every rank's sums up into `out`; `tick` gets the windows
// done on all ranks. False, on every rank, when memory ran out on any.
bool lead(const std::vector<double>& series, std::vector<Plot>& out, const Tick& tick);

// Every other rank: its part of each curve rank 0 leads, until rank 0 calls
// finish(); returns the status given there.
int follow();

// Rank 0: ends follow() on every other rank with `status`.
void finish(int status);

}  // namespace rsexp::engine
