#!/usr/bin/env bash
# Hardening: the whole test suite (ctest, fault tests included, and the
# analysis tests for each sweep kernel this machine supports) under
# AddressSanitizer + UndefinedBehaviorSanitizer and under ThreadSanitizer;
# clang-tidy (.clang-tidy) and cppcheck on src/, baseline/ and rolling/ with no findings; each
# libFuzzer target for about a minute from its corpus in fuzz/corpus.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/apt.sh

need clang clang-tidy cppcheck libclang-rt-14-dev llvm cmake ninja-build libgtest-dev python3 util-linux

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# Configures and builds the project with clang and `flags`, then runs ctest.
sanitized() {
    local dir=$work/$1 flags="$2 -fno-sanitize-recover=all -fno-omit-frame-pointer"
    echo "--- $1: $2"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRSEXP_WERROR=ON \
        -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
        -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
    cmake --build "$dir"
    ctest --test-dir "$dir" --output-on-failure
}
sanitized asan -fsanitize=address,undefined
sanitized tsan -fsanitize=thread

echo "--- clang-tidy"
# platform_win.cpp needs the Windows headers; the Windows builds compile it.
# sweep_neon.cpp needs aarch64's; arm64.sh checks it in its cross build.
mapfile -t sources < <(ls src/*.cpp baseline/*.cpp rolling/*.cpp | grep -v -e '_win\.cpp$' -e '_neon\.cpp$')
# (Its count of warnings it suppressed in system headers is left out.)
clang-tidy -p "$work/asan" --quiet "${sources[@]}" 2> >(grep -v 'warnings generated' >&2)

echo "--- cppcheck"
# useStlAlgorithm: the report's line loop stops at the first failed write;
# a plain loop says that more clearly than std::all_of with a writing lambda.
cppcheck --enable=warning,style,performance,portability --std=c++20 --language=c++ \
    --inline-suppr --suppress=useStlAlgorithm --error-exitcode=1 --quiet -I src src baseline rolling

echo "--- fuzzing"
cmake -S fuzz -B "$work/fuzz" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$work/fuzz"
for target in read curve; do
    mkdir -p "$work/corpus-$target"
    cp fuzz/corpus/$target/* "$work/corpus-$target/"
    log=$work/$target.log
    if ! (cd "$work" && "$work/fuzz/${target}_fuzz" -max_total_time=60 -max_len=4096 \
        -print_final_stats=1 "$work/corpus-$target" >"$log" 2>&1); then
        cat "$log"
        exit 1
    fi
    tail -n 12 "$log"
done
echo "hardening passed"
