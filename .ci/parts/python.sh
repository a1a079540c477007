#!/usr/bin/env bash
# The Python package: built with warnings as errors for Debian's Python in a
# virtual environment (as README shows), its pytest tests run through ctest,
# then installed with `cmake --install` and used from outside the tree.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/apt.sh

need cmake ninja-build g++ libgtest-dev python3 python3-dev python3-venv python3-numpy \
     python3-pybind11 python3-pytest

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

# Debian's Python, whatever python3 comes first on PATH.
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
python=$work/venv/bin/python

cmake -S . -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRSEXP_WERROR=ON \
      -DRSEXP_PYTHON=ON -DPython3_EXECUTABLE="$python" >/dev/null
cmake --build "$work/build" --target rsexp rsexp_python
ctest --test-dir "$work/build" -R '^python$' --output-on-failure

echo "--- install into the virtual environment"
cmake --install "$work/build" --component python
site=$("$python" -c 'import sysconfig; print(sysconfig.get_path("platlib"))')
for f in __init__.py __init__.pyi py.typed; do test -f "$site/rsexp/$f"; done
mkdir "$work/elsewhere"
cp examples/nile.txt "$work/elsewhere/"
h=$(cd "$work/elsewhere" && env -u PYTHONPATH "$python" -c '
import rsexp
print("%.6g" % rsexp.hurst(rsexp.read("nile.txt")), rsexp.__file__)')
echo "$h"
case "$h" in
  "0.900459 $site/rsexp/__init__.py") ;;
  *) echo "expected H = 0.900459 from the installed package"; exit 1 ;;
esac
echo "python part passed"
