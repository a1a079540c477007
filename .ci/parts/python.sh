#!/usr/bin/env bash
# The Python package, both ways it is built, with Debian's Python and
# warnings as errors:
# - the CMake route (-DRSEXP_PYTHON=ON) that developers use: built with the
#   program, installed with `cmake --install` and used from outside the tree;
# - the pip route: an sdist and a wheel made from it by `python3 -m build`,
#   the wheel installed with pip into a fresh virtual environment outside the
#   tree, the pytest tests run against that install (the programs built above
#   give them their output to compare with), then pip show, python -m rsexp
#   and pip uninstall.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/apt.sh

need cmake ninja-build g++ python3 python3-dev python3-venv python3-numpy python3-pybind11 \
     python3-pytest python3-setuptools python3-wheel python3-build

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
tree=$PWD
mkdir "$work/elsewhere"
cp examples/nile.txt "$work/elsewhere/"

# Debian's Python, whatever python3 comes first on PATH.
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
python=$work/venv/bin/python
platlib() { "$1" -c 'import sysconfig; print(sysconfig.get_path("platlib"))'; }

echo "--- CMake route"
cmake -S . -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRSEXP_WERROR=ON \
      -DRSEXP_PYTHON=ON -DRSEXP_TESTS=OFF -DPython3_EXECUTABLE="$python" >/dev/null
# Everything the build makes: the package, and the programs whose output the
# tests compare with (rsexp and its companions, beside it).
cmake --build "$work/build"
h=$(cd "$work/elsewhere" && PYTHONPATH=$work/build/python "$python" -m rsexp nile.txt)
[ "$h" = "H = 0.900459" ] || { echo "build folder's package: $h"; exit 1; }
cmake --install "$work/build" --component python
site=$(platlib "$python")
for f in __init__.py __init__.pyi __main__.py py.typed; do test -f "$site/rsexp/$f"; done
h=$(cd "$work/elsewhere" && env -u PYTHONPATH "$python" -c '
import rsexp
print("%.6g" % rsexp.hurst(rsexp.read("nile.txt")), rsexp.__file__)')
echo "$h"
case "$h" in
  "0.900459 $site/rsexp/__init__.py") ;;
  *) echo "expected H = 0.900459 from the installed package"; exit 1 ;;
esac

echo "--- sdist and wheel"
CMAKE_ARGS=-DRSEXP_WERROR=ON /usr/bin/python3 -m build --no-isolation --outdir "$work/dist" . \
  >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
sdist=$(echo "$work"/dist/rsexp-*.tar.gz)
wheel=$(echo "$work"/dist/rsexp-*.whl)
echo "$(basename "$sdist") $(basename "$wheel")"
# A wheel for this machine's platform, not a pure-Python one.
case "$wheel" in
  *-linux_$(uname -m).whl) ;;
  *) echo "the wheel's tag is not linux_$(uname -m)"; exit 1 ;;
esac
# The sdist holds files of the tree (no build output) outside the test folders,
# besides the metadata setuptools writes.
name=$(basename "$sdist" .tar.gz)
tar -tzf "$sdist" | grep -v '/$' | sed "s|^$name/||" \
  | grep -v -E '^(PKG-INFO|setup\.cfg|python/rsexp\.egg-info/.*)$' | sort >"$work/sdist.txt"
git ls-files | sort >"$work/tracked.txt"
comm -23 "$work/sdist.txt" "$work/tracked.txt" >"$work/stray.txt"
[ ! -s "$work/stray.txt" ] \
  || { echo "sdist files not in the tree:"; cat "$work/stray.txt"; exit 1; }
! grep -E '(^|/)tests?/|(^|/)test[^/]*$|_test\.[^/]*$|^examples/' "$work/sdist.txt" \
  || { echo "tests in the sdist"; exit 1; }
for f in LICENSE README.md pyproject.toml setup.py CMakeLists.txt python/module.cpp; do
  grep -qx "$f" "$work/sdist.txt" || { echo "sdist lacks $f"; exit 1; }
done

echo "--- a venv that does not see Debian's packages: a message that says what to do"
/usr/bin/python3 -m venv "$work/bare-venv"
if "$work/bare-venv/bin/pip" install --no-index --no-build-isolation "$sdist" >"$work/bare.log" 2>&1; then
  echo "pip installed rsexp without wheel and pybind11"; exit 1
fi
grep -q "install python3-wheel and python3-pybind11" "$work/bare.log" \
  && grep -q -- "--system-site-packages" "$work/bare.log" \
  || { cat "$work/bare.log"; echo "pip's failure does not say what to install"; exit 1; }

echo "--- the wheel from the sdist, installed with pip"
/usr/bin/python3 -m venv --system-site-packages "$work/wheel-venv"
pip=$work/wheel-venv/bin/pip
python=$work/wheel-venv/bin/python
site=$(platlib "$python")
"$pip" install -q --no-index "$wheel"
"$pip" show rsexp >"$work/show.txt"
version=$(cd "$work/elsewhere" && "$python" -c 'import rsexp; print(rsexp.__version__)')
grep -qx "Version: $version" "$work/show.txt" && grep -qx "License: MIT" "$work/show.txt" \
  || { cat "$work/show.txt"; echo "pip show: expected version $version and licence MIT"; exit 1; }
# From outside the tree, with nothing on PYTHONPATH: the installed package.
where=$(cd "$work/elsewhere" \
        && env -u PYTHONPATH "$python" -c 'import rsexp; print(rsexp.__file__)')
[ "$where" = "$site/rsexp/__init__.py" ] || { echo "rsexp imported from $where"; exit 1; }
(cd "$work/elsewhere" && env -u PYTHONPATH PYTHONDONTWRITEBYTECODE=1 \
  RSEXP_PROGRAM="$work/build/rsexp" "$python" -m pytest -q -p no:cacheprovider "$tree/python/tests")
h=$(cd "$work/elsewhere" && env -u PYTHONPATH "$python" -m rsexp nile.txt)
[ "$h" = "H = 0.900459" ] || { echo "python -m rsexp: $h"; exit 1; }
echo "$h"
"$pip" uninstall -q -y rsexp
left=$(find "$site" -iname '*rsexp*')
[ -z "$left" ] || { echo "left after pip uninstall: $left"; exit 1; }
echo "python part passed"
