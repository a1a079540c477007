// The curve spread over the ranks of MPI_COMM_WORLD (MPI is initialised,
// with at least MPI_THREAD_FUNNELED).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "analysis.h"
#include "chunks.h"
#include "share.h"

namespace rsexp::engine {

// On every rank before the first curve: keep the finished chunks' nodes in
// the checkpoint `path` (read by rank 0 when a curve starts, written by it
// every `every` seconds, on SIGUSR1, on SIGTERM before the job ends, and when
// the curve is complete).
void keep(const std::string& path, double every);

// Thrown by lead() when the checkpoint is not one of this work: the one line
// that says why.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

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
