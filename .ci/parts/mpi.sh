#!/usr/bin/env bash
# rsexp-mpi: built with warnings as errors against Open MPI, with its
# benchmark, clang-tidy on the engine, then its tests: how ranks share the
# chunks, the program's reports on 1, 2 and 3 ranks (oversubscribed) and with
# one rank slowed down, the failure table and the program's stream tests
# under mpirun, mpirun's output that is the report or the series (strace makes
# the kernel refuse rank 0 mpirun's descriptor, for the other way in), a
# rank out of memory, and runs stopped and started again from a checkpoint.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/apt.sh

need cmake ninja-build g++ libgtest-dev libbenchmark-dev python3 libopenmpi-dev openmpi-bin clang-tidy strace

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

cmake -S . -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRSEXP_WERROR=ON \
      -DRSEXP_MPI=ON -DRSEXP_BENCH=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build "$work/build" --target rsexp rsexp-mpi deal_tests engine_test mpi_curve checkpoint_tests \
  checkpoint_make
echo "--- clang-tidy on the MPI engine"
clang-tidy -p "$work/build" --quiet mpi/engine.cpp mpi/deal.cpp mpi/main.cpp mpi/launcher.cpp mpi/checkpoint.cpp \
  mpi/signals.cpp bench/mpi_curve.cpp \
  2> >(grep -v 'warnings generated' >&2)
ctest --test-dir "$work/build" -L mpi --output-on-failure
echo "mpi part passed"
