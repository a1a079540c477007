// What the fixed summation tree must hold at once, in bytes a value.
//
//   tree_memory [N ...]      (default: 100000 1000000 10000000)
//   tree_memory --run N C    the first C chunks of a walk of N values on
//                            every processor, through the library, and the
//                            peak resident memory of the process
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

#include <string>
#include <thread>

#ifdef __linux__
#include <sys/resource.h>
#endif

#include "chunks.h"
#include "series_of.h"
#include "share.h"

namespace {

struct Node {
    int chunk, chunks;
    double lengths;  // the lengths its first chunk reaches
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--run") {
        const int n = std::atoi(argv[2]);
        const int chunks = std::min(std::atoi(argv[3]), rsexp::chunk_count(n));
        const std::vector<double> x = series_of(n, true);
        std::vector<rsexp::Sums> nodes;
        const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
        if (rsexp::part(x, 0, chunks, threads, nodes, {}) != rsexp::Ending::done) return 1;
        long kib = 0;
#ifdef __linux__
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        kib = usage.ru_maxrss;
#endif
        std::printf("N = %d, chunks 0 .. %d of %d on %u threads: peak resident %ld KiB, %.0f bytes a value\n",
                    n, chunks, rsexp::chunk_count(n), threads, kib, static_cast<double>(kib) * 1024.0 / n);
        return 0;
    }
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
