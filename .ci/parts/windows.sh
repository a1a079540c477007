#!/usr/bin/env bash
# Windows executables: 32-bit and 64-bit cross builds with MinGW-w64, their PE
# headers and imports, and the end-to-end tests of the 64-bit program under
# Wine. windows32.sh runs the 32-bit program.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/apt.sh
need g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine64 python3 file

wine=/usr/lib/wine/wine64

cmake -S . -B build-win32 -G Ninja -DRSEXP_WERROR=ON \
      -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-i686.cmake
cmake --build build-win32
cmake -S . -B build-win64 -G Ninja -DRSEXP_WERROR=ON -DRSEXP_WINE="$wine" \
      -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-x86_64.cmake
cmake --build build-win64

# A console program for the right machine, needing nothing but Windows' own
# DLLs (the MinGW runtime is linked in).
check_exe() {
  local exe=$1 kind=$2 arch=$3
  file "$exe" | grep -q "$kind" || { echo "$exe: not a $kind: $(file "$exe")"; exit 1; }
  x86_64-w64-mingw32-objdump -f "$exe" | grep -q "architecture: $arch," ||
    { echo "$exe: architecture is not $arch"; exit 1; }
  local dlls
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
  echo "$exe imports:" $dlls
  local dll
  for dll in $dlls; do
    case "${dll,,}" in
      kernel32.dll | msvcrt.dll | advapi32.dll | user32.dll | ntdll.dll) ;;
      *) echo "$exe: imports $dll, which Windows does not provide"; exit 1 ;;
    esac
  done
}
for program in rsexp rsexp-baseline rsexp-rolling; do
  check_exe build-win32/$program.exe "PE32 executable (console) Intel 80386" i386
  check_exe build-win64/$program.exe "PE32+ executable (console) x86-64" i386:x86-64
done

# Wine: no display, no messages of its own, its Windows directory in the build
# tree. The CTest setup test starts the Wine session (see tests/wine_session.py).
ctest --test-dir build-win64 --output-on-failure

# rsexp-baseline under Wine: the program's messages, its options, its curves
# file, and the same text as the Linux build of .ci/run on a table of cases.
env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$PWD/build-win64/wine" WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml=" python3 baseline/test.py build-win64/rsexp-baseline.exe \
    build-win64/rsexp.exe --runner "$wine" --windows --same-as build/rsexp-baseline

# rsexp-rolling under Wine: the Nile's windows against the program's H, its
# steps, OUT, messages and refused command lines, and the same text as the
# Linux build.
env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$PWD/build-win64/wine" WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml=" python3 rolling/test.py build-win64/rsexp-rolling.exe \
    build-win64/rsexp.exe --runner "$wine" --windows --same-as build/rsexp-rolling
