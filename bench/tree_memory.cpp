// What the fixed summation tree must hold at once, in bytes a value.
//
//   tree_memory [N ...]      (default: 100000 1000000 10000000)
//
// Chunks are added to the tree left to right, as a run does. A node waits
// for its right sibling with the per-length sums of R and S (16 bytes a
// length) of every length its chunks reach, and the chunk being added up
// holds its own. Prints the most lengths held at once, as a multiple of N
// and in bytes a value, and the same if each node kept only the lengths that
// later chunks still reach (its other lengths then being final and set
// aside): the floor that any left-to-right order of this tree has.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "chunks.h"

namespace {

struct Node {
    int chunk, chunks;
    double lengths;  // the lengths its first chunk reaches
};

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {100000, 1000000, 10000000};
    std::printf("%10s %7s %12s %12s %18s %14s\n", "N", "chunks", "held (x N)", "B a value",
                "still reached (xN)", "B a value");
    for (const int n : sizes) {
        const int count = rsexp::chunk_count(n);
        const auto reach = [&](int c) {
            return static_cast<double>(n - rsexp::chunk_first_block(n, c) * rsexp::block_starts);
        };
        std::vector<Node> pending;
        double most = 0.0, most_reached = 0.0;
        for (int c = 0; c < count; ++c) {
            double held = reach(c), reached = reach(c);
            for (const Node& node : pending) {
                held += node.lengths;
                reached += std::min(node.lengths, reach(c));
            }
            most = std::max(most, held);
            most_reached = std::max(most_reached, reached);
            Node node{c, 1, reach(c)};
            while (!pending.empty() && pending.back().chunks == node.chunks &&
                   pending.back().chunk + node.chunks == node.chunk &&
                   pending.back().chunk % (2 * node.chunks) == 0) {
                node = {pending.back().chunk, 2 * node.chunks, pending.back().lengths};
                pending.pop_back();
            }
            pending.push_back(node);
        }
        std::printf("%10d %7d %12.2f %12.0f %18.2f %14.0f\n", n, count, most / n, most / n * 16,
                    most_reached / n, most_reached / n * 16);
    }
    return 0;
}
