#!/usr/bin/env bash
# Packaging: the manual pages are clean for groff, man and mandoc; install to a
# prefix; the .deb installs, runs and removes cleanly with dpkg, and carries
# rsexp-baseline, rsexp-rolling, rsexp-plot and their manual pages, the guide and a
# machine-readable copyright file; the Windows zips (64-bit and 32-bit) hold
# the three programs, the guide, the licence and the example series; both
# kinds carry the page (web/) when it is built, as built; rsexp-plot draws
# reports and refuses other files.
# Runs after the main build in ./build exists, as root.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/apt.sh

need groff-base man-db mandoc dpkg-dev gnuplot-nox python3 python3-debian emscripten

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
cp examples/nile.txt "$work/nile.txt"

# The table and H of a report: everything but the time line.
results() { grep -v '^Time taken' "$1"; }

# rsexp-plot (the one given) draws the report as a PNG.
plots_png() {
    "$1" "$2" "$2.png"
    test "$(head -c 8 "$2.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a
}

# A copyright file in Debian's machine-readable format whose one licence is
# LICENSE's, for every file, by the rsexp authors. python3-debian's parser
# goes with Debian's own python3.
check_copyright() {
    /usr/bin/python3 - "$1" LICENSE <<'EOF'
import sys
from debian.copyright import Copyright
with open(sys.argv[1]) as f:
    found = Copyright(f, strict=True)
with open(sys.argv[2]) as f:
    licence = f.read()
notice = licence[licence.index("Permission is hereby granted"):].strip()
files = list(found.all_files_paragraphs())
texts = {p.license.synopsis: p.license.text.strip() for p in found.all_license_paragraphs()}
if len(files) != 1 or files[0].files != ("*",) or "the rsexp authors" not in files[0].copyright:
    sys.exit(f"{sys.argv[1]}: expected one Files: * paragraph by the rsexp authors")
if texts.get(files[0].license.synopsis) != notice:
    sys.exit(f"{sys.argv[1]}: the licence text is not LICENSE's")
print(sys.argv[1], "is a machine-readable copyright file:", files[0].license.synopsis)
EOF
}

# PAGE SECTION...: the manual page is clean for groff, mandoc and man, and
# has each SECTION.
lint_page() {
    local page=$1 section
    shift
    groff -ww -z -man "$page" 2>"$work/groff.err"
    if [ -s "$work/groff.err" ]; then cat "$work/groff.err"; exit 1; fi
    mandoc -Tlint -Wwarning "$page"
    MANWIDTH=80 man --warnings -l "$page" >"$work/man.txt" 2>"$work/man.err"
    if [ -s "$work/man.err" ]; then cat "$work/man.err"; exit 1; fi
    for section in "$@"; do
        grep -q "^$section" "$work/man.txt" || { echo "$page lacks $section"; exit 1; }
    done
}

echo "--- manual pages"
lint_page docs/rsexp.1 NAME SYNOPSIS DESCRIPTION INPUT REPORT PAUSE DIAGNOSTICS "EXIT STATUS" EXAMPLES
lint_page docs/rsexp-plot.1 NAME SYNOPSIS DESCRIPTION OPTIONS CURVES "OUTPUT FILE" DIAGNOSTICS \
    "EXIT STATUS" EXAMPLES
lint_page docs/rsexp-baseline.1 NAME SYNOPSIS DESCRIPTION OPTIONS DIAGNOSTICS "EXIT STATUS" EXAMPLES
lint_page docs/rsexp-rolling.1 NAME SYNOPSIS DESCRIPTION OPTIONS DIAGNOSTICS "EXIT STATUS" EXAMPLES

echo "--- install to a prefix"
cmake --install build --prefix "$work/prefix"
test -x "$work/prefix/bin/rsexp"
test -x "$work/prefix/bin/rsexp-plot"
test -x "$work/prefix/bin/rsexp-baseline"
test -x "$work/prefix/bin/rsexp-rolling"
test -f "$work/prefix/share/man/man1/rsexp.1"
test -f "$work/prefix/share/man/man1/rsexp-plot.1"
test -f "$work/prefix/share/man/man1/rsexp-baseline.1"
test -f "$work/prefix/share/man/man1/rsexp-rolling.1"
for doc in README.md guide.md copyright; do test -f "$work/prefix/share/doc/rsexp/$doc"; done
check_copyright "$work/prefix/share/doc/rsexp/copyright"
(cd "$work" && prefix/bin/rsexp nile.txt prefix.rep </dev/null >/dev/null)
grep -q '^H = ' "$work/prefix.rep"
plots_png "$work/prefix/bin/rsexp-plot" "$work/prefix.rep"
"$work/prefix/bin/rsexp-baseline" --count 10 "$work/nile.txt" >"$work/prefix.baseline"
grep -q '^H = 0.900459$' "$work/prefix.baseline"
"$work/prefix/bin/rsexp-rolling" --window 50 "$work/nile.txt" >"$work/prefix.rolling"
test "$(wc -l <"$work/prefix.rolling")" -eq 51
test "$(head -n 1 "$work/prefix.rolling")" = "50 0.924649"
grep -qx '100 0.900459' <("$work/prefix/bin/rsexp-rolling" --window 100 "$work/nile.txt")

echo "--- Debian package"
# Configure again so that dpkg-shlibdeps, installed just now, is found and
# the package's dependencies get filled in; with the page this time.
cmake -DRSEXP_WEB=ON build >/dev/null
cmake --build build
rm -f build/rsexp_*.deb
(cd build && cpack -G DEB)
debs=(build/rsexp_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then echo "expected one .deb, got ${debs[*]}"; exit 1; fi
deb=${debs[0]}
# Listings are taken whole first: grep -q stopping early would break the pipe.
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libstdc++6' <<<"$depends" || { echo "no libstdc++6 in Depends"; exit 1; }
grep -q 'gnuplot' <<<"$(dpkg-deb -f "$deb" Recommends)" || { echo "no gnuplot in Recommends"; exit 1; }
if grep -q 'gnuplot' <<<"$depends"; then echo "gnuplot in Depends"; exit 1; fi
listing=$(dpkg-deb -c "$deb")
grep -q ' ./usr/bin/rsexp$' <<<"$listing"
grep -q '^-rwxr-xr-x .* ./usr/bin/rsexp-plot$' <<<"$listing"
grep -q ' ./usr/share/man/man1/rsexp.1.gz$' <<<"$listing"
grep -q ' ./usr/share/man/man1/rsexp-plot.1.gz$' <<<"$listing"
grep -q ' ./usr/bin/rsexp-baseline$' <<<"$listing"
grep -q ' ./usr/share/man/man1/rsexp-baseline.1.gz$' <<<"$listing"
grep -q ' ./usr/bin/rsexp-rolling$' <<<"$listing"
grep -q ' ./usr/share/man/man1/rsexp-rolling.1.gz$' <<<"$listing"
for doc in README.md guide.md copyright; do grep -q " ./usr/share/doc/rsexp/$doc\$" <<<"$listing"; done
# The page's folder, every file as built.
site_files=$(cd build/web/site && find . -type f | sort)
grep -q '^./index.html$' <<<"$site_files"
grep -q '^./rsexp.wasm$' <<<"$site_files"
dpkg-deb -x "$deb" "$work/deb-tree"
diff -r build/web/site "$work/deb-tree/usr/share/rsexp/web"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/rsexp/copyright >"$work/deb-copyright"
check_copyright "$work/deb-copyright"
dpkg -i "$deb"
test "$(command -v rsexp)" = /usr/bin/rsexp
test "$(command -v rsexp-plot)" = /usr/bin/rsexp-plot
test "$(man -w rsexp)" = /usr/share/man/man1/rsexp.1.gz
test "$(man -w rsexp-plot)" = /usr/share/man/man1/rsexp-plot.1.gz
test "$(man -w rsexp-baseline)" = /usr/share/man/man1/rsexp-baseline.1.gz
diff "$work/prefix.baseline" <(rsexp-baseline --count 10 "$work/nile.txt")
test "$(man -w rsexp-rolling)" = /usr/share/man/man1/rsexp-rolling.1.gz
diff "$work/prefix.rolling" <(rsexp-rolling --window 50 "$work/nile.txt")
(cd "$work" && rsexp nile.txt deb.rep </dev/null >/dev/null)
diff <(results "$work/prefix.rep") <(results "$work/deb.rep")
test -f /usr/share/rsexp/web/index.html
plots_png rsexp-plot "$work/deb.rep"
# Every file the package put in place must go with it.
mapfile -t installed < <(dpkg -L rsexp | while read -r f; do [ -f "$f" ] && echo "$f"; done)
grep -qx /usr/bin/rsexp <<<"$(printf '%s\n' "${installed[@]}")"
grep -qx /usr/share/man/man1/rsexp.1.gz <<<"$(printf '%s\n' "${installed[@]}")"
grep -qx /usr/share/man/man1/rsexp-plot.1.gz <<<"$(printf '%s\n' "${installed[@]}")"
grep -qx /usr/bin/rsexp-plot <<<"$(printf '%s\n' "${installed[@]}")"
grep -qx /usr/bin/rsexp-baseline <<<"$(printf '%s\n' "${installed[@]}")"
grep -qx /usr/share/man/man1/rsexp-baseline.1.gz <<<"$(printf '%s\n' "${installed[@]}")"
grep -qx /usr/bin/rsexp-rolling <<<"$(printf '%s\n' "${installed[@]}")"
grep -qx /usr/share/man/man1/rsexp-rolling.1.gz <<<"$(printf '%s\n' "${installed[@]}")"
dpkg -r rsexp
if grep -q '^Status: install' <<<"$(dpkg -s rsexp 2>/dev/null)"; then echo "rsexp still installed"; exit 1; fi
for f in "${installed[@]}"; do
    [ ! -e "$f" ] || { echo "$f left behind by dpkg -r"; exit 1; }
done
[ ! -e /usr/share/rsexp ] || { echo "/usr/share/rsexp left behind by dpkg -r"; exit 1; }
# The main build as it was, without the page.
cmake -DRSEXP_WEB=OFF build >/dev/null

# The Windows zips, 64-bit and 32-bit.
# Each: the toolchain file's machine, Debian's spelling of it, the zip's suffix.
for arch in x86_64:x86-64:win64 i686:i686:win32; do
    IFS=: read -r machine debian suffix <<<"$arch"
    echo "--- Windows zip, $suffix"
    need "g++-mingw-w64-$debian-posix"
    dir=$work/$suffix
    cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/mingw-$machine.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DRSEXP_WERROR=ON -DRSEXP_TESTS=OFF -DRSEXP_WEB=ON >/dev/null
    cmake --build "$dir"
    (cd "$dir" && cpack -G ZIP)
    # NAME in the zip, or NAME=FILE: FILE of the tree, byte for byte.
    want=(rsexp.exe rsexp-baseline.exe rsexp-rolling.exe guide.md=docs/guide.md LICENSE.txt=LICENSE examples/nile.txt=examples/nile.txt)
    for page in "$dir"/web/site/*; do want+=("web/${page##*/}=$page"); done
    if [ -f README.md ]; then want+=(README.md=README.md); fi
    python3 - "$dir"/rsexp-*-"$suffix".zip "${want[@]}" <<'EOF'
import sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
inside = {n.split("/", 1)[1]: n for n in archive.namelist() if not n.endswith("/")}
want = dict((w.split("=", 1) + [None])[:2] for w in sys.argv[2:])
print(sys.argv[1].rsplit("/", 1)[1], sorted(inside))
if sorted(inside) != sorted(want):
    sys.exit(f"zip holds {sorted(inside)}, expected {sorted(want)}")
for name, path in want.items():
    if path is not None and archive.read(inside[name]) != open(path, "rb").read():
        sys.exit(f"{name} in the zip is not {path}")
EOF
done

echo "--- rsexp-plot"
python3 tests/plot_test.py build/rsexp tools/rsexp-plot examples/nile.txt
echo "package part passed"
