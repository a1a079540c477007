// The worker threads that do a share of a curve's work: how they take blocks
// of starts, add them up in order, report progress and stop.
#pragma once

#include <chrono>
#include <vector>

#include "analysis.h"
#include "chunks.h"
#include "share.h"

namespace rsexp {

// The windows of the chunks of `share` on the scaled series `x`, on up to
// `threads` threads, as part() does them; `stop` and `tick` are called from
// the calling thread every `every`.
Ending work(std::vector<double>&& x, Share& share, unsigned threads, std::vector<Sums>& nodes,
            const Stop& stop, const Tick& tick, std::chrono::milliseconds every, Kernel kernel);

}  // namespace rsexp
