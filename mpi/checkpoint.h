// rsexp-mpi's checkpoint: the tree nodes of the chunks finished so far, kept
// in a file so that a job that is stopped (a time limit, a preemption, a
// lost node) starts again where it was. A finished chunk's nodes are the same
// bits whoever computed them (chunks.h), so a node read back is as good as
// one computed again.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "chunks.h"

namespace rsexp::checkpoint {

// The file's layout, in this machine's byte order: the magic "rsexpckp",
// then 64-bit words: the format version, N, blocks a chunk, starts a block,
// chunks, the series' digest, the number of nodes; each node's first chunk,
// chunks and length, then its sums of R and of S (that many doubles each);
// last, the FNV-1a digest of every byte before it.
inline constexpr std::uint64_t version = 1;

// A 64-bit FNV-1a digest of the series' values, over each double's bits
// (least significant byte first), so that a checkpoint is never used for
// another series, even one of the same length.
std::uint64_t digest(std::span<const double> series);

// Chunk runs [first, second), in order.
using Runs = std::vector<std::pair<int, int>>;

// The finished nodes, each pair of siblings added into the node above as
// soon as both are here, as the tree adds them: whatever order the nodes
// come in, the store holds the same nodes with the same bits.
class Store {
public:
    explicit Store(std::int64_t n);
    // Takes a node of chunks not held yet.
    void add(Sums&& node);
    // The nodes, left to right.
    const std::map<int, Sums>& nodes() const { return nodes_; }
    // The chunks not held, as runs in order.
    Runs left() const;
    // The nodes, taken out; the store is left empty.
    std::map<int, Sums> take() { return std::exchange(nodes_, {}); }
    std::int64_t n() const { return n_; }
    // The chunks held.
    int held() const { return held_; }

private:
    std::int64_t n_;
    std::map<int, Sums> nodes_;  // by first chunk
    int held_ = 0;
};

// The length of the sums of a node that starts at `chunk`: up to the longest
// window that starts there.
std::size_t node_size(std::int64_t n, int chunk);

enum class Loaded { fresh, ok, refused };

// Reads `path` into `store` (empty) for the series with digest `sum`: fresh
// when there is no such file, refused (with the one line that says why in
// `why`) when it is not a whole checkpoint of this work in this format.
Loaded load(const std::string& path, std::uint64_t sum, Store& store, std::string& why);

// Writes the store to `path` in one step: a file beside it, written, flushed
// to the disk and renamed over it. False with the reason in `why` when that
// failed; `path` is then as it was, and no file is left beside it.
bool save(const std::string& path, std::uint64_t sum, const Store& store, std::string& why);

}  // namespace rsexp::checkpoint
