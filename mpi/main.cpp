// rsexp-mpi: the program, with the curve spread over the ranks of an MPI job.
//
//   mpirun -n P rsexp-mpi inputfilename (outputfilename)
//
// Rank 0 is the program: it checks the arguments, reads the series, talks to
// the user, writes the report and pauses. The curve is computed by every
// rank (engine.h), and comes out the program's, bit for bit. Every rank ends
// with rank 0's exit status. Rank 0 writes its console straight to mpirun's
// own standard output where it can (launcher.h).

#include <mpi.h>

#include "engine.h"
#include "launcher.h"
#include "platform.h"
#include "run.h"

int main(int argc, char** argv)
{
    using namespace rsexp;
    int level = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &level);
    platform::start();
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    int status = 0;
    if (rank == 0) {
        launcher::take_console();
        status = run(argc, argv, engine::lead);
        engine::finish(status);
        platform::pause();
    } else {
        status = engine::follow();
    }
    MPI_Finalize();
    return status;
}
