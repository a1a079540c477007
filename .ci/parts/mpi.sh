#!/usr/bin/env bash
# rsexp-mpi: built with warnings as errors against Open MPI, then its tests:
# the program's reports on 1, 2 and 3 ranks (oversubscribed), the failure
# table under mpirun, and a rank out of memory.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/apt.sh

need cmake ninja-build g++ libgtest-dev python3 libopenmpi-dev openmpi-bin

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

cmake -S . -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRSEXP_WERROR=ON \
      -DRSEXP_MPI=ON >/dev/null
cmake --build "$work/build" --target rsexp rsexp-mpi
ctest --test-dir "$work/build" -L mpi --output-on-failure
echo "mpi part passed"
