// For the tests: a checkpoint of chosen chunks of a series, as rsexp-mpi
// would have saved it had it stopped with just those done.
//
//   checkpoint_make SERIES FILE [FROM TO]...
//
// Without runs, prints the series' chunk count.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "checkpoint.h"
#include "series.h"
#include "share.h"

int main(int argc, char** argv)
{
    using namespace rsexp;
    if (argc < 3 || argc % 2 != 1) {
        std::fprintf(stderr, "usage: checkpoint_make SERIES FILE [FROM TO]...\n");
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "r");
    std::vector<double> series;
    if (in == nullptr || read_series(in, series) != ReadResult::ok) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    std::fclose(in);
    const auto n = static_cast<std::int64_t>(series.size());
    if (argc == 3) {
        std::printf("%d\n", chunk_count(n));
        return 0;
    }
    checkpoint::Store store(n);
    for (int k = 3; k + 1 < argc; k += 2) {
        std::vector<Sums> nodes;
        if (part(series, std::atoi(argv[k]), std::atoi(argv[k + 1]), 1, nodes, {}) != Ending::done) return 2;
        for (Sums& node : nodes) store.add(std::move(node));
    }
    std::string why;
    if (!checkpoint::save(argv[2], checkpoint::digest(series), store, why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    return 0;
}
