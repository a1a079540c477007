// Rank 0's console, taken straight from the launcher that started it.
#pragma once

namespace rsexp::launcher {

// Under Open MPI's mpirun on its own node, a rank's standard output is a
// pseudo-terminal (or a pipe) that mpirun reads and copies to its own
// standard output: every byte of the display passes through mpirun, which
// costs more than the analysis, and the file the user gave mpirun (`> r.txt`)
// is hidden from the checks that keep the console out of the report and the
// series. When this process is such a rank, a child of mpirun whose output
// mpirun copies as it is (no tags, time stamps, XML or output files), this
// puts mpirun's own standard output in place of the process's: the very same
// open file when the kernel lets this process take it from its parent (so a
// file's offset stays shared with whatever else writes to it), else the same
// file, terminal or pipe opened again (in append mode when mpirun's is, at
// mpirun's offset). Anything else is left as it is, and false returned.
// Call it before anything is written to standard output.
bool take_console();

}  // namespace rsexp::launcher
