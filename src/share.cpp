/*
 * Hands out a range of blocks one at a time under a mutex, and lets the end of that range be
 * pulled in while claims go on. Blocks are grouped into chunks, and the range's bounds are given
 * and reported in chunks. The part functions check the series length, make a scaled copy and pass
 * it with the Share to work, turning failures on the way into an Ending.
 */
#include "fp_contract.h"

#include "share.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>

#include "scale.h"
#include "workers.h"

namespace rsexp {

Share::Share(std::int64_t n, int from, int to)
    : per_(chunk_blocks(static_cast<int>(n))),
      blocks_(block_count(static_cast<int>(n))),
      next_(chunk_first_block(static_cast<int>(n), from)),
      end_(chunk_first_block(static_cast<int>(n), to))
{
}

int Share::claim()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return next_ < end_ ? next_++ : -1;
}

// Rounds up to the first chunk that starts at or after the block. With 4 blocks to a chunk, block
// 4 gives chunk 1 and block 5 gives chunk 2, since chunk 1 has then been begun.
int Share::chunk_from(int block) const { return (block + per_ - 1) / per_; }

int Share::next() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return chunk_from(next_);
}

int Share::end() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return chunk_from(end_);
}

// Returns the end actually reached, which can differ from `at`: a begun chunk stays in the share,
// and the end never moves outward.
int Share::cut(int at)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A chunk is never split: its blocks are added up in one place.
    const int chunk = std::max(at, chunk_from(next_));
    // The last chunk may be short: with 10 blocks in chunks of 4, chunk 3 would start at block 12,
    // so the end is held to 10.
    end_ = std::min(end_, std::min(chunk * per_, blocks_));
    return chunk_from(end_);
}

Ending part(std::span<const double> series, int from, int to, unsigned threads,
            std::vector<Sums>& nodes, const Stop& stop, const Tick& tick, Kernel kernel)
{
    // This has to precede the Share, whose constructor narrows the length to int.
    if (series.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return Ending::no_memory;  // the program's N is 32-bit
    Share share(static_cast<std::int64_t>(series.size()), from, to);
    return part(series, share, threads, nodes, stop, tick, std::chrono::milliseconds(50), kernel);
}

Ending part(std::span<const double> series, Share& share, unsigned threads,
            std::vector<Sums>& nodes, const Stop& stop, const Tick& tick,
            std::chrono::milliseconds every, Kernel kernel)
{
    // Repeated because this overload can be called directly with a Share of the caller's own.
    if (series.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return Ending::no_memory;  // the program's N is 32-bit
    try {
        std::vector<double> x;
        if (!scaled(series, x)) return Ending::not_finite;
        return work(std::move(x), share, threads, nodes, stop, tick, every, kernel);
    } catch (const std::bad_alloc&) {
        return Ending::no_memory;
    }
}

}  // namespace rsexp
