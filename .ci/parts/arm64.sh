#!/usr/bin/env bash
# 64-bit ARM: the cross build (cmake/toolchains/aarch64-linux-gnu.cmake) with
# warnings as errors, clang-tidy on its NEON kernel, its unit, end-to-end, curve-table and fused-multiply-add
# tests run under qemu-aarch64, with the NEON kernel checked against the
# one-window path; then the reports of the x86 program with each of its three
# kernels (AVX-512 natively where the machine has it, AVX2 and SSE2 under
# qemu-x86_64's "max" and "qemu64" processors) and of the ARM program,
# compared on a table of series. Runs after the main build (./build).
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/apt.sh

[ -f build/rsexp ] || { echo "build/rsexp is missing: .ci/run builds it before this part"; exit 1; }

# GoogleTest for arm64 installs beside the host's (Multi-Arch: same).
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if ! dpkg --print-foreign-architectures | grep -x arm64 >/dev/null; then
  $sudo dpkg --add-architecture arm64
  apt_updated=""  # the new architecture's package lists
fi
need g++-aarch64-linux-gnu qemu-user libgtest-dev:arm64 python3

cmake -S . -B build-arm64 -G Ninja -DCMAKE_BUILD_TYPE=Release -DRSEXP_WERROR=ON \
      -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
cmake --build build-arm64
# The hardening part's clang-tidy, on the one file only this build compiles
# (clang takes the target from the compiler's name in the build's commands).
need clang-tidy
clang-tidy -p build-arm64 --quiet src/sweep_neon.cpp 2> >(grep -v 'warnings generated' >&2)
ctest --test-dir build-arm64 -j2 --output-on-failure --no-tests=error | tee build-arm64/ctest.log
# The NEON kernel was offered and picked (Dispatch.NeonOnEvery64BitArm
# fails the run otherwise: it is the only wide kernel there, and the last of
# the list), and its own tests ran rather than skipped.
grep -E 'Dispatch\.NeonOnEvery64BitArm .* Passed' build-arm64/ctest.log
grep -E 'Each/Kernels\.SameSumsAsSse2ForEveryGroupShape/neon .* Passed' build-arm64/ctest.log
grep -E 'Kernels\.BestIsTheWidestSupported .* Passed' build-arm64/ctest.log

# Which kernel each x86 run has: the emulated processors lack AVX-512, and
# "qemu64" AVX2 as well.
for cpu in max qemu64; do
  echo "qemu-x86_64 -cpu $cpu:"
  qemu-x86_64 -cpu "$cpu" build/tests/unit_tests --gtest_filter='Each/Refuses.NothingFinite/*' |
    grep -E '^\[ +(OK|SKIPPED) +\] Each'
done
python3 tests/same_reports.py "x86=build/rsexp" "x86-avx2=qemu-x86_64 -cpu max build/rsexp" \
        "x86-sse2=qemu-x86_64 -cpu qemu64 build/rsexp" \
        "arm64=qemu-aarch64 -L /usr/aarch64-linux-gnu build-arm64/rsexp"
