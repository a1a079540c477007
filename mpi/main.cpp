// rsexp-mpi: the program, with the curve spread over the ranks of an MPI job.
//
//   mpirun -n P rsexp-mpi [--checkpoint FILE] inputfilename (outputfilename)
//
// Rank 0 is the program: it checks the arguments, reads the series, talks to
// the user, writes the report and pauses. The curve is computed by every
// rank (engine.h), and comes out the program's, bit for bit. Every rank ends
// with rank 0's exit status. Rank 0 writes its console straight to mpirun's
// own standard output where it can (launcher.h).
//
// With --checkpoint FILE, the finished chunks are kept in FILE (engine.h),
// saved every RSEXP_CHECKPOINT_SECONDS seconds (600 if unset), and a run
// started again with it does only the rest.

#include <mpi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine.h"
#include "launcher.h"
#include "platform.h"
#include "run.h"

namespace {

// The seconds between saves: RSEXP_CHECKPOINT_SECONDS when it is a number
// of at least 0 (0 saves each time a run comes back), else 10 minutes.
double every()
{
    const char* text = std::getenv("RSEXP_CHECKPOINT_SECONDS");  // NOLINT(concurrency-mt-unsafe): one thread yet
    if (text == nullptr || *text == '\0') return 600;
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    return *end == '\0' && seconds >= 0 ? seconds : 600;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace rsexp;
    int level = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &level);
    platform::start();
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    // Every rank reads the option, so that every rank knows of it; the rest
    // of the command line is the program's.
    if (argc >= 3 && std::strcmp(argv[1], "--checkpoint") == 0) {
        engine::keep(argv[2], every());
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
    }
    int status = 0;
    if (rank == 0) {
        launcher::take_console();
        try {
            status = run(argc, argv, engine::lead);
        } catch (const engine::Refused& refused) {
            std::fprintf(stderr, "%s\n", refused.what());
            status = -1;
        }
        engine::finish(status);
        platform::pause();
    } else {
        status = engine::follow();
    }
    MPI_Finalize();
    return status;
}
