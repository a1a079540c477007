#!/usr/bin/env bash
# The 32-bit Windows program, run: this kernel has no 32-bit execution of its
# own, so the i386 Wine loader runs under qemu's user-mode emulation
# (.ci/wine32.sh sets that up, or says which step it could not do). Then the
# end-to-end tests of build-win32/rsexp.exe under that Wine, and the reports of
# the Linux, 64-bit and 32-bit programs compared on a table of series.
# Runs after the main build (./build) and windows.sh (./build-win64).
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/apt.sh
need g++-mingw-w64-i686-posix python3

for built in build/rsexp build/rsexp-baseline build/rsexp-rolling build-win64/rsexp.exe; do
  [ -f "$built" ] || { echo "$built is missing: .ci/run builds it before this part"; exit 1; }
done

bash .ci/wine32.sh build-win32

cmake -S . -B build-win32 -G Ninja -DRSEXP_WERROR=ON -DRSEXP_WINE=/usr/lib/wine/wine \
      -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-i686.cmake
cmake --build build-win32
ctest --test-dir build-win32 --output-on-failure

# rsexp-baseline and rsexp-rolling: the Nile and the same text as the Linux
# build (each start of the emulated Wine takes seconds, so only these).
env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$PWD/build-win32/wine" WINEARCH=win32 WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml=" python3 baseline/test.py build-win32/rsexp-baseline.exe \
    build-win32/rsexp.exe --runner /usr/lib/wine/wine --windows --same-as build/rsexp-baseline \
    --only nile,same_as_native
env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$PWD/build-win32/wine" WINEARCH=win32 WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml=" python3 rolling/test.py build-win32/rsexp-rolling.exe \
    build-win32/rsexp.exe --runner /usr/lib/wine/wine --windows --same-as build/rsexp-rolling \
    --only nile,same_as_native

python3 tests/same_reports.py build/rsexp /usr/lib/wine/wine64:build-win64 \
        /usr/lib/wine/wine:build-win32
