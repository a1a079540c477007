#!/usr/bin/env bash
# The R package, from Debian's R alone: r/build.sh assembles the source
# tarball, `R CMD check --as-cran` checks it (its tests included) offline and
# must give Status: OK; the
# tarball is installed into a temporary library and README's R lines run from
# outside the tree, with the program's report (./build/rsexp, from .ci/run's
# main build) to compare the figures with. The package folder of a clone
# also installs directly (R CMD INSTALL r/rsexp), and alone it says to use
# r/build.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/apt.sh

# codetools serves the check of the R code; Debian's r-base recommends it.
need r-base-dev r-cran-rcpp r-cran-testthat r-cran-codetools python3

[ -f build/rsexp ] || { echo "build/rsexp is missing: .ci/run builds it before this part"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
tree=$PWD
mkdir "$work/elsewhere" "$work/lib"

echo "--- r/build.sh"
(cd "$work" && "$tree/r/build.sh")
tarball=$(echo "$work"/rsexp_*.tar.gz)
# Only the library's analysis, reader and number text (the verdicts' figures)
# in the package, no console or platform code.
tar -tzf "$tarball" | grep '^rsexp/src/' | sort
! tar -tzf "$tarball" | grep -E '^rsexp/src/(console|platform|rsexp\.cpp|report|dots)' \
  || { echo "console or platform code in the package"; exit 1; }

echo "--- R CMD check --as-cran, offline"
# With no network: _R_CHECK_CRAN_INCOMING_REMOTE_=false keeps the incoming
# checks from asking CRAN (the package database, the maintainer's other
# packages, URLs), and _R_CHECK_SYSTEM_CLOCK_=false lets the check of future
# file timestamps trust this machine's clock instead of asking a time server.
# --no-manual: the PDF manual needs LaTeX, which the check does not need
# otherwise (the Rd files are still checked, and rendered as HTML and text).
# RSEXP_BASELINE: the package's tests compare its texts line by line with
# rsexp-baseline's, built above. _R_SHLIB_STRIP_ with R_STRIP_SHARED_LIB
# strips the debug information that R's default -g puts in the shared
# library (4.7 of its 5 MB), which the check would note as an installed size
# over 5 MB; the symbols stay, as the check also wants.
(cd "$work" && _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_SYSTEM_CLOCK_=false \
   _R_SHLIB_STRIP_=true R_STRIP_SHARED_LIB="strip --strip-debug" \
   RSEXP_BASELINE="$tree/build/rsexp-baseline" R CMD check --as-cran --no-manual "$tarball" >check.out 2>&1) \
  || { cat "$work/check.out"; cat "$work"/rsexp.Rcheck/tests/testthat.Rout.fail 2>/dev/null; exit 1; }
grep -v '\.\.\. OK$' "$work/check.out"
# No ERROR, no WARNING, and no NOTE either: offline, as here, the check has
# nothing to note (README's "From R" says what it notes elsewhere).
grep -qx 'Status: OK' "$work/check.out" || { echo "R CMD check: not Status: OK"; exit 1; }
grep -q 'testthat.R' "$work/check.out"

echo "--- installed, README's lines run from outside the tree"
R CMD INSTALL -l "$work/lib" "$tarball" >"$work/install.out" 2>&1 \
  || { cat "$work/install.out"; exit 1; }
awk '/^## From R$/ { on = 1 } on && /^```r$/ { code = 1; next } code && /^```$/ { exit } code' \
  README.md >"$work/elsewhere/readme.R"
cat "$work/elsewhere/readme.R"
[ -s "$work/elsewhere/readme.R" ] || { echo "README has no R lines under From R"; exit 1; }
mkdir "$work/elsewhere/examples"
cp examples/nile.txt "$work/elsewhere/examples/"
cp examples/nile.txt "$work/elsewhere/"
out=$(cd "$work/elsewhere" && R_LIBS="$work/lib" Rscript --vanilla readme.R)
echo "$out"
grep -qx '\[1\] 0.900459' <<<"$out" || { echo "expected H = 0.900459"; exit 1; }
h=$(cd "$work/elsewhere" && R_LIBS="$work/lib" Rscript --vanilla -e 'cat(format(rsexp::hurst(Nile), digits = 6))')
[ "$h" = "0.900459" ] || { echo "rsexp::hurst(Nile): $h"; exit 1; }

# The figures against the program's report for a walk offset by 1e9, series
# of repeats and the Nile: the table and H, six digits as the report has them.
python3 tools/series.py walk 3000 5 | awk '{ printf "%.17g\n", $1 + 1e9 }' >"$work/elsewhere/walk1e9.txt"
python3 tools/series.py runs 2000 3 >"$work/elsewhere/runs.txt"
for s in walk1e9 runs nile; do
  (cd "$work/elsewhere" && "$tree/build/rsexp" "$s.txt" >/dev/null 2>&1 </dev/null)
  sed -n '/^Log(time) Log(R\/S)$/,/^H = /p' "$work/elsewhere/$s.txt-rsexp" \
    | grep -v -e '^Log' -e '^$' >"$work/elsewhere/$s.program"
  (cd "$work/elsewhere" && R_LIBS="$work/lib" Rscript --vanilla -e "
    x <- rsexp::read_series('$s.txt'); curve <- rsexp::rs_curve(x, threads = 2)
    g <- function(v) ifelse(is.nan(v), 'nan', sprintf('%.6g', v))
    writeLines(c(paste(g(curve\$log_n), g(curve\$log_rs)), paste('H =', g(rsexp::hurst(x, threads = 2)))))
  ") >"$work/elsewhere/$s.r"
  cmp "$work/elsewhere/$s.program" "$work/elsewhere/$s.r" \
    || { echo "$s: R's figures differ from the report"; exit 1; }
  echo "$s: $(wc -l <"$work/elsewhere/$s.r") lines as the report, $(tail -1 "$work/elsewhere/$s.r")"
done
echo "--- installed from a clone's r/rsexp directly, and from the folder alone"
# R CMD INSTALL r/rsexp, as from a fresh clone: the package folder without the
# library's sources, which its configure copies from the clone's src/.
mkdir -p "$work/clone/r" "$work/alone" "$work/direct"
cp -R src "$work/clone/src"
cp -R r/rsexp "$work/clone/r/rsexp"
(cd "$work/clone/r/rsexp/src" \
  && rm -f $(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' ../tools/sources) ./*.o ./*.so ./*.dll symbols.rds)
cp -R "$work/clone/r/rsexp" "$work/alone/rsexp"
(cd "$work/clone" && R CMD INSTALL -l "$work/direct" r/rsexp >"$work/direct.out" 2>&1) \
  || { cat "$work/direct.out"; exit 1; }
h=$(R_LIBS="$work/direct" Rscript --vanilla -e "print(rsexp::hurst(rsexp::read_series('examples/nile.txt')), digits = 6)")
[ "$h" = "[1] 0.900459" ] || { echo "directly installed, H of the Nile: $h"; exit 1; }
# What the install copied in and built must not show in a clone's git status.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  for f in $(cd "$work/clone/r/rsexp/src" && ls -A); do
    git ls-files --error-unmatch "r/rsexp/src/$f" >/dev/null 2>&1 \
      || git check-ignore -q "r/rsexp/src/$f" \
      || { echo "r/rsexp/src/$f, left by a direct install, is neither tracked nor ignored"; exit 1; }
  done
fi
# Without a clone around it, the install stops and says how to build the package.
if (cd "$work/alone" && R CMD INSTALL -l "$work/direct" rsexp >"$work/alone.out" 2>&1); then
  echo "the package folder alone installed"; exit 1
fi
grep 'r/build.sh' "$work/alone.out" || { cat "$work/alone.out"; exit 1; }
echo "r part passed"
