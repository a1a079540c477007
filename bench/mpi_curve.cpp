// The curve alone, spread over the ranks of an MPI job, timed on rank 0:
// from handing out the series to holding the curve, without reading the
// series or writing a report.
//
//   mpirun -n P mpi_curve N [runs]
//
// The series is the benchmarks' random walk of N values. Prints one line a
// run: the seconds and the nanoseconds a window.

#include <mpi.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine.h"
#include "series_of.h"

int main(int argc, char** argv)
{
    using namespace rsexp;
    int level = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &level);
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    if (rank != 0) {
        const int status = engine::follow();
        MPI_Finalize();
        return status;
    }
    const int n = argc > 1 ? static_cast<int>(std::strtol(argv[1], nullptr, 10)) : 40000;
    const int runs = argc > 2 ? static_cast<int>(std::strtol(argv[2], nullptr, 10)) : 1;
    int status = n >= 4 ? 0 : 2;
    const std::vector<double> series = series_of(n >= 4 ? n : 4, true);
    for (int k = 0; k < runs && status == 0; ++k) {
        std::vector<Plot> out;
        const double start = MPI_Wtime();
        if (!engine::lead(series, out, {})) status = 1;
        const double seconds = MPI_Wtime() - start;
        std::printf("curve of %d values: %.4f s, %.3f ns a window\n", n, seconds,
                    seconds / static_cast<double>(window_count(n)) * 1e9);
    }
    engine::finish(status);
    MPI_Finalize();
    return status;
}
