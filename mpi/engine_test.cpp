// The engine's curve against the program's, bit for bit, for whatever ranks
// it is run on (mpirun -n P engine_test): the sums go through the same tree
// whichever rank did which chunk, so not even the last bit may differ.

#include <mpi.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "analysis.h"
#include "engine.h"

namespace {

struct Series {
    std::string name;
    std::vector<double> values;
};

std::vector<Series> table()
{
    std::mt19937_64 gen(11);
    std::normal_distribution<double> normal;
    std::vector<Series> out;
    std::vector<double> walk, offset, runs, noise;
    double x = 0.0;
    for (int i = 0; i < 3000; ++i) {
        x += normal(gen);
        walk.push_back(x);
        offset.push_back(1e9 + static_cast<double>(i % 7) - static_cast<double>(i % 3));
        runs.push_back(static_cast<double>((i / 5) % 4));
    }
    for (int i = 0; i < 700; ++i) noise.push_back(normal(gen) * 0x1p-300);
    out.push_back({"1 2 3 4", {1, 2, 3, 4}});
    out.push_back({"random walk of 3,000", walk});
    out.push_back({"small steps on 1e9", offset});
    out.push_back({"runs of repeated values", runs});
    out.push_back({"noise at 2^-300", noise});
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace rsexp;
    int level = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &level);
    int rank = 0, ranks = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    if (rank != 0) {
        const int status = engine::follow();
        MPI_Finalize();
        return status;
    }
    int failures = 0;
    for (const Series& s : table()) {
        std::vector<Plot> want, got;
        const bool ok = curve(s.values, want, 2) && engine::lead(s.values, got, {});
        const bool same = ok && got.size() == want.size() &&
                          std::memcmp(got.data(), want.data(), got.size() * sizeof(Plot)) == 0;
        std::printf("%s on %d rank(s): %s\n", s.name.c_str(), ranks, same ? "same bits" : "DIFFERENT");
        failures += same ? 0 : 1;
    }
    engine::finish(failures);
    MPI_Finalize();
    return failures;
}
