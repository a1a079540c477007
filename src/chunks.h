// The chunks of window starts, fixed by N alone, and the fixed tree that
// adds their per-length sums, so that the curve has the same bits whoever
// computes which chunks: any thread count, any number of processes.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis.h"
#include "sweep.h"

namespace rsexp {

// Window starts are handed out in blocks, one group of the sweep each.
inline constexpr int block_starts = Sweep::group;

// The blocks of a series of n values, the blocks of a chunk (at least 4, and
// at most 4096 chunks in all, so that the work can be dealt out finely while
// the tree over chunks stays shallow and cheap), and a chunk's first block.
int block_count(int n);
int chunk_blocks(int n);
int chunk_first_block(int n, int chunk);

// Spreading one curve over several processes. The window starts fall into
// chunks fixed by N alone, and the per-length sums of R and S are added in
// one fixed tree over the chunks: a node covers an aligned run of chunks, a
// power of two long, and adds its two halves; the roots of the whole range
// are added from left to right. Whoever computes which chunks, the sums are
// the same bits, and so is the curve.

// The sums of R and S at each window length over the windows that start in
// the chunks [chunk, chunk + chunks), indexed by length (0 .. the longest).
struct Sums {
    int chunk = 0;
    int chunks = 0;
    std::vector<double> r, s;
};

// The number of chunks of a series of n values, and the windows that start
// in the chunks [from, to).
int chunk_count(std::int64_t n);
std::uint64_t chunk_windows(std::int64_t n, int from, int to);

// Adds up nodes given in chunk order, as soon as two make the node above.
class Tree {
public:
    explicit Tree(std::int64_t n);
    // Takes now the memory that fresh() and add() will need for the chunks
    // [from, to), given one by one in order, so that they then ask for none.
    void reserve(int from, int to);
    // A node of zero sums for one chunk.
    Sums fresh(int chunk);
    void add(Sums&& node);
    // The nodes so far, left to right; the tree is left empty.
    std::vector<Sums> take();
    // With every chunk of the series added: the curve, as curve() gives it,
    // and, when asked, the ratios whose log10 are its y (for the tests and
    // benchmarks of log10cr).
    void finish(std::vector<Plot>& out, std::vector<double>* ratios = nullptr);

private:
    std::vector<double> buffer(std::size_t size);

    std::int64_t n_;
    std::vector<Sums> nodes_;
    // The buffers of nodes added into their left siblings, for the nodes of
    // later chunks, which are never longer.
    std::vector<std::vector<double>> spare_;
};

}  // namespace rsexp
