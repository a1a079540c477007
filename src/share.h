// Sharing one curve's work: the chunks a call works through, which its
// caller may cut short so that another process takes the rest, and the call
// that does them.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "analysis.h"
#include "chunks.h"

namespace rsexp {

// The chunks a part() call works through, handed out a block of starts at a
// time. While the call runs, its caller may end them early (from `stop`),
// so that another process can take the rest.
class Share {
public:
    Share(std::int64_t n, int from, int to);
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    // Ends the share at chunk `at`, or at the first chunk boundary past every
    // block handed out so far if that is later; returns the end now, which
    // is the old one when nothing could be cut.
    int cut(int at);
    // The first chunk of which no block has been handed out, and the end.
    int next() const;
    int end() const;
    // The next block to do, or -1 once the share is used up.
    int claim();

private:
    // The first chunk that starts at or after `block`.
    int chunk_from(int block) const;

    int per_;  // blocks a chunk
    int blocks_;
    mutable std::mutex mutex_;
    int next_;  // blocks
    int end_;
};

// The work of the chunks [from, to) only, as curve() does it with `stop` and
// `tick` (which count the windows of these chunks): on Ending::done, the
// tree's nodes over these chunks are appended to `nodes`, left to right, for
// a Tree that takes every chunk in order.
Ending part(std::span<const double> series, int from, int to, unsigned threads,
            std::vector<Sums>& nodes, const Stop& stop, const Tick& tick = {},
            Kernel kernel = best_kernel());

// The same for the chunks of `share`, up to where it ends once done, with
// `stop` asked every `every` instead of every 50 ms.
Ending part(std::span<const double> series, Share& share, unsigned threads,
            std::vector<Sums>& nodes, const Stop& stop, const Tick& tick,
            std::chrono::milliseconds every, Kernel kernel = best_kernel());

}  // namespace rsexp
