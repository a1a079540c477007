#include "fp_contract.h"

#include "chunks.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "log10.h"

namespace rsexp {

int block_count(int n)
{ return (n - 2 + block_starts - 1) / block_starts; }

int chunk_blocks(int n) { return std::max(4, (block_count(n) + 4095) / 4096); }

int chunk_first_block(int n, int chunk)
{ return std::min(chunk * chunk_blocks(n), block_count(n)); }

int chunk_count(std::int64_t n)
{
    const int m = static_cast<int>(n);
    return n < 4 ? 0 : (block_count(m) + chunk_blocks(m) - 1) / chunk_blocks(m);
}

std::uint64_t chunk_windows(std::int64_t n, int from, int to)
{
    const int m = static_cast<int>(n);
    const std::int64_t a = std::int64_t{chunk_first_block(m, from)} * block_starts;
    const std::int64_t b = std::min<std::int64_t>(std::int64_t{chunk_first_block(m, to)} * block_starts, n - 2);
    // Starts a .. b - 1 begin n - start - 2 windows each.
    if (b <= a) return 0;
    return window_count(n - a) - window_count(n - b);
}

Tree::Tree(std::int64_t n) : n_(n)
{
    // A node per bit of the chunks added so far: at most 13 for 4096 chunks.
    nodes_.reserve(32);
}

namespace {

// Two nodes are siblings when both cover as many chunks and together they
// make the aligned run above them.
bool siblings(int left_chunk, int left_chunks, int chunk, int chunks)
{
    return left_chunks == chunks && left_chunk + left_chunks == chunk &&
           left_chunk % (2 * chunks) == 0;
}

// The sums of a chunk reach the longest window that starts in it.
std::size_t node_size(int n, int chunk)
{
    return static_cast<std::size_t>(n - chunk_first_block(n, chunk) * block_starts) + 1;
}

}  // namespace

void Tree::reserve(int from, int to)
{
    // Adds the chunks in a dry run, counting the buffers that are free at
    // each step; a buffer is made where none is. Each chunk's nodes are no
    // longer than any earlier chunk's, so any free buffer fits.
    const int n = static_cast<int>(n_);
    std::vector<std::pair<int, int>> stack;  // chunk, chunks
    std::vector<std::size_t> sizes;
    std::size_t free = 0;
    for (int c = from; c < to; ++c) {
        for (int k = 0; k < 2; ++k) {
            if (free > 0) {
                --free;
            } else {
                sizes.push_back(node_size(n, c));
            }
        }
        std::pair<int, int> node{c, 1};
        while (!stack.empty() && siblings(stack.back().first, stack.back().second, node.first, node.second)) {
            node = {stack.back().first, 2 * node.second};
            stack.pop_back();
            free += 2;
        }
        stack.push_back(node);
    }
    spare_.reserve(spare_.size() + sizes.size());
    for (const std::size_t size : sizes) {
        std::vector<double> b;
        b.reserve(size);  // address space only, until a node fills it
        spare_.push_back(std::move(b));
    }
}

std::vector<double> Tree::buffer(std::size_t size)
{
    for (auto it = spare_.end(); it != spare_.begin();) {
        --it;
        if (it->capacity() >= size) {
            std::vector<double> b = std::move(*it);
            spare_.erase(it);
            b.assign(size, 0.0);
            return b;
        }
    }
    return std::vector<double>(size, 0.0);
}

Sums Tree::fresh(int chunk)
{
    const std::size_t size = node_size(static_cast<int>(n_), chunk);
    Sums node;
    node.chunk = chunk;
    node.chunks = 1;
    node.r = buffer(size);
    node.s = buffer(size);
    return node;
}

void Tree::add(Sums&& node)
{
    while (!nodes_.empty()) {
        Sums& left = nodes_.back();
        if (!siblings(left.chunk, left.chunks, node.chunk, node.chunks)) break;
        for (std::size_t i = 3; i < node.r.size(); ++i) {
            left.r[i] += node.r[i];
            left.s[i] += node.s[i];
        }
        left.chunks *= 2;
        // Kept for a later chunk only where room for it was reserved.
        if (spare_.size() + 2 <= spare_.capacity()) {
            spare_.push_back(std::move(node.r));
            spare_.push_back(std::move(node.s));
        }
        node = std::move(left);
        nodes_.pop_back();
    }
    nodes_.push_back(std::move(node));
}

std::vector<Sums> Tree::take() { return std::exchange(nodes_, {}); }

void Tree::finish(std::vector<Plot>& out, std::vector<double>* ratios)
{
    // The roots left, added from left to right into the first, which covers
    // every length.
    Sums& total = nodes_.front();
    for (std::size_t k = 1; k < nodes_.size(); ++k) {
        const Sums& node = nodes_[k];
        for (std::size_t i = 3; i < node.r.size(); ++i) {
            total.r[i] += node.r[i];
            total.s[i] += node.s[i];
        }
    }
    const int n = static_cast<int>(n_);
    out.assign(static_cast<std::size_t>(n - 2), Plot{0.0, 0.0});
    if (ratios) ratios->assign(static_cast<std::size_t>(n - 2), 0.0);
    for (int len = 3; len <= n; ++len) {
        const double w = n - len + 1;
        const auto i = static_cast<std::size_t>(len);
        const double ratio = (total.r[i] / w) / (total.s[i] / w);
        out[i - 3] = {log10cr(static_cast<double>(len)), log10cr(ratio)};
        if (ratios) (*ratios)[i - 3] = ratio;
    }
}

}  // namespace rsexp
