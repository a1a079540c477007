#!/usr/bin/env bash
# Assembles the R package's source tarball, rsexp_<version>.tar.gz, in the
# current folder. R CMD build packs only the package's own folder, so the
# library sources the package compiles (the analysis, its sweep kernels and
# log10, the series reader, and the tests of memory: copies, shuffles, the
# whole-curve envelope, AR models, fGn and its calibration table, and the
# verdicts with the number format they are written in; no console or
# platform code) are copied into a staging copy of r/rsexp first, with the
# table of curves its tests check bit for bit. The tarball then builds
# wherever R and a C++20 compiler are.
#
#   r/build.sh [R CMD build options...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=$PWD

# The package's version is the program's.
version=$(sed -n 's/^project(rsexp VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
described=$(sed -n 's/^Version: //p' "$here/rsexp/DESCRIPTION")
[ "$version" = "$described" ] \
  || { echo "r/rsexp/DESCRIPTION has version $described, CMakeLists.txt $version" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf -- "$stage"' EXIT
cp -R "$here/rsexp" "$stage/rsexp"
for f in analysis.h analysis.cpp fp_contract.h log10.h log10.cpp log10_table.h series.h series.cpp \
         sweep.h sweep.cpp sweep_kernels.h sweep_lanes.h sweep_sse2.cpp sweep_avx2.cpp \
         sweep_avx512.cpp sweep_neon.cpp \
         shuffle.h shuffle.cpp copies.h copies.cpp baseline.h baseline.cpp envelope.h envelope.cpp \
         ar.h ar.cpp fft.h fft.cpp fgn.h fgn.cpp calibration.h calibration.cpp calibration_table.h \
         verdict.h verdict.cpp numtext.h numtext.cpp; do
  cp "$root/src/$f" "$stage/rsexp/src/"
done
cp "$root/tests/curves.hex" "$stage/rsexp/tests/testthat/"
# Build output of an earlier R CMD INSTALL in the tree must not be packed.
rm -f "$stage"/rsexp/src/*.o "$stage"/rsexp/src/*.so "$stage"/rsexp/src/*.dll

cd "$stage"
R CMD build --no-manual "$@" rsexp
mv "rsexp_$version.tar.gz" "$out/"
echo "$out/rsexp_$version.tar.gz"
