// Shuffled copies of a series, the same on every platform and compiler: the
// generator and the bounded draw are written out here, because the standard
// library's engines are fixed but its distributions differ between
// implementations.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace rsexp {

// xoshiro256** (Blackman and Vigna), its state filled by SplitMix64. Each
// (seed, stream) pair is a sequence of its own, so that copy k of a run is
// the same whichever thread makes it and whenever.
class Random {
public:
    Random(std::uint64_t seed, std::uint64_t stream);
    std::uint64_t next();
    // Uniform on 0 .. bound - 1 (bound >= 1), by rejection: no value is
    // favoured, however large the bound.
    std::uint64_t below(std::uint64_t bound);

private:
    std::uint64_t s_[4] = {};
};

// Copy `index` of `series` for `seed`, into `out` (resized to the series'
// length): the series cut into blocks of `block` consecutive values, the
// first at the first value and the last one shorter when the length is not a
// multiple, and the blocks put in a uniformly random order. Every value is
// kept; within a block the order is kept. A block of 1 shuffles every value.
void shuffle(std::span<const double> series, std::int64_t block, std::uint64_t seed,
             std::uint64_t index, std::vector<double>& out);

}  // namespace rsexp
