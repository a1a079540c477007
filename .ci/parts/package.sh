#!/usr/bin/env bash
# Packaging: the manual page is clean for groff, man and mandoc; install to a
# prefix; the .deb installs, runs and removes cleanly with dpkg; the Windows
# .zip holds the program; rsexp-plot draws reports and refuses other files.
# Runs after the main build in ./build exists, as root.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/apt.sh

need groff-base man-db mandoc dpkg-dev gnuplot-nox python3

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
cp examples/nile.txt "$work/nile.txt"

# The table and H of a report: everything but the time line.
results() { grep -v '^Time taken' "$1"; }

echo "--- manual page"
groff -ww -z -man docs/rsexp.1 2>"$work/groff.err"
if [ -s "$work/groff.err" ]; then cat "$work/groff.err"; exit 1; fi
mandoc -Tlint -Wwarning docs/rsexp.1
MANWIDTH=80 man --warnings -l docs/rsexp.1 >"$work/man.txt" 2>"$work/man.err"
if [ -s "$work/man.err" ]; then cat "$work/man.err"; exit 1; fi
for section in NAME SYNOPSIS DESCRIPTION INPUT REPORT PAUSE DIAGNOSTICS "EXIT STATUS" EXAMPLES; do
    grep -q "^$section" "$work/man.txt" || { echo "manual page lacks $section"; exit 1; }
done

echo "--- install to a prefix"
cmake --install build --prefix "$work/prefix"
test -x "$work/prefix/bin/rsexp"
test -f "$work/prefix/share/man/man1/rsexp.1"
(cd "$work" && prefix/bin/rsexp nile.txt prefix.rep </dev/null >/dev/null)
grep -q '^H = ' "$work/prefix.rep"

echo "--- Debian package"
# Configure again so that dpkg-shlibdeps, installed just now, is found and
# the package's dependencies get filled in.
cmake build >/dev/null
rm -f build/rsexp_*.deb
(cd build && cpack -G DEB)
debs=(build/rsexp_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then echo "expected one .deb, got ${debs[*]}"; exit 1; fi
deb=${debs[0]}
# Listings are taken whole first: grep -q stopping early would break the pipe.
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libstdc++6' <<<"$depends" || { echo "no libstdc++6 in Depends"; exit 1; }
listing=$(dpkg-deb -c "$deb")
grep -q ' ./usr/bin/rsexp$' <<<"$listing"
grep -q ' ./usr/share/man/man1/rsexp.1.gz$' <<<"$listing"
dpkg -i "$deb"
test "$(command -v rsexp)" = /usr/bin/rsexp
test "$(man -w rsexp)" = /usr/share/man/man1/rsexp.1.gz
(cd "$work" && rsexp nile.txt deb.rep </dev/null >/dev/null)
diff <(results "$work/prefix.rep") <(results "$work/deb.rep")
# Every file the package put in place must go with it.
mapfile -t installed < <(dpkg -L rsexp | while read -r f; do [ -f "$f" ] && echo "$f"; done)
grep -qx /usr/bin/rsexp <<<"$(printf '%s\n' "${installed[@]}")"
grep -qx /usr/share/man/man1/rsexp.1.gz <<<"$(printf '%s\n' "${installed[@]}")"
dpkg -r rsexp
if grep -q '^Status: install' <<<"$(dpkg -s rsexp 2>/dev/null)"; then echo "rsexp still installed"; exit 1; fi
for f in "${installed[@]}"; do
    [ ! -e "$f" ] || { echo "$f left behind by dpkg -r"; exit 1; }
done

if [ -f cmake/toolchains/mingw-x86_64.cmake ]; then
    echo "--- Windows zip"
    need g++-mingw-w64-x86-64-posix
    cmake -S . -B "$work/win64" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-x86_64.cmake \
        -DCMAKE_BUILD_TYPE=Release -DRSEXP_WERROR=ON >/dev/null
    cmake --build "$work/win64"
    (cd "$work/win64" && cpack -G ZIP)
    want=(rsexp.exe)
    if [ -f README.md ]; then want+=(README.md); fi
    python3 - "$work"/win64/rsexp-*-win64.zip "${want[@]}" <<'EOF'
import sys, zipfile
names = sorted(n.split("/", 1)[1] for n in zipfile.ZipFile(sys.argv[1]).namelist())
want = sorted(sys.argv[2:])
print(sys.argv[1].rsplit("/", 1)[1], names)
sys.exit(0 if names == want else f"zip holds {names}, expected {want}")
EOF
fi

echo "--- rsexp-plot"
python3 tests/plot_test.py build/rsexp tools/rsexp-plot examples/nile.txt
echo "package part passed"
