#!/usr/bin/env bash
# Assembles the R package's source tarball, rsexp_<version>.tar.gz, in the
# current folder. R CMD build packs only the package's own folder, so the
# library sources the package compiles (r/rsexp/tools/sources lists them) are
# copied into a staging copy of r/rsexp first, with the table of curves its
# tests check bit for bit. The tarball then builds wherever R and a C++20
# compiler are.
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
for f in $(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$here/rsexp/tools/sources"); do
  cp "$root/src/$f" "$stage/rsexp/src/"
done
cp "$root/tests/curves.hex" "$stage/rsexp/tests/testthat/"
# Build output of an earlier R CMD INSTALL in the tree must not be packed.
rm -f "$stage"/rsexp/src/*.o "$stage"/rsexp/src/*.so "$stage"/rsexp/src/*.dll \
  "$stage"/rsexp/src/symbols.rds
# configure only fetches the sources that the tarball already holds; without
# it, R CMD check has no shell script to want checkbashisms for.
rm -f "$stage/rsexp/configure" "$stage/rsexp/configure.win"

cd "$stage"
R CMD build --no-manual "$@" rsexp
mv "rsexp_$version.tar.gz" "$out/"
echo "$out/rsexp_$version.tar.gz"
