#!/usr/bin/env bash
# The page (web/): built with Debian's emscripten and warnings as errors,
# beside rsexp and rsexp-baseline, with its zip; under Node, its module's
# curves against tests/curves.hex bit for bit (whole and in parts), its
# reader and report; then the folder unpacked from the zip, served on
# 127.0.0.1 and driven in Debian's headless Chromium, which the test starts
# itself and ends by its id, through playwright-core from the npm registry
# (no browser of its own): the Nile through the file input, H, the plot's
# points, the downloads against rsexp's report, the baseline on 19 copies
# against rsexp-baseline's lines, a phone-sized window and Tab, a refused
# file, Stop, a dropped file, several workers against one, and the curves of
# tests/curves.hex bit for bit in the browser (web/test/page.mjs). The
# screenshot is left as build/web-page.png.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/apt.sh

need cmake ninja-build g++ make python3 emscripten chromium nodejs
# A node from elsewhere (NodeSource) brings its own npm, which Debian's npm
# package conflicts with.
command -v npm >/dev/null || need npm

work=$(mktemp -d)
server=""
cleanup() {
  # The browser the test started, should the test itself have been ended
  # before it could end it: by its id, if that is still Chromium.
  local pid
  pid=$(cat "$work/run/chromium.pid" 2>/dev/null || true)
  if [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = chromium ]; then
    kill "$pid" 2>/dev/null || true
  fi
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf -- "$work"
}
trap cleanup EXIT

cmake -S . -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRSEXP_WERROR=ON \
      -DRSEXP_TESTS=OFF -DRSEXP_WEB=ON >/dev/null
cmake --build "$work/build" -j2 --target rsexp rsexp-baseline web
site=$work/build/web/site
echo "built folder: $(du -sb "$site" | cut -f1) bytes"
ls -l "$site"
# The page's zip holds the folder's files; the browser is given the page as
# unpacked from it.
python3 - "$work/build/web/rsexp-web.zip" "$site" "$work/served" <<'PY'
import filecmp, os, sys, zipfile
archive, site, served = sys.argv[1:]
with zipfile.ZipFile(archive) as z:
    names = sorted(z.namelist())
    z.extractall(served)
assert names == sorted(os.listdir(site)), (names, os.listdir(site))
for name in names:
    assert filecmp.cmp(os.path.join(site, name), os.path.join(served, name), shallow=False), name
print(f"{archive}: {os.path.getsize(archive)} bytes, {len(names)} files")
PY

mkdir "$work/run"
cp examples/nile.txt "$work/run/"
(cd "$work/run" && "$work/build/rsexp" nile.txt </dev/null >/dev/null &&
  "$work/build/rsexp-baseline" --count 19 nile.txt </dev/null >nile-baseline.txt)

echo "--- the module under Node"
RSEXP_SITE=$site RSEXP_REPORT=$work/run/nile.txt-rsexp node --test web/test/curves.mjs

echo "--- the page in headless Chromium"
npm install --prefix "$work/driver" --no-audit --no-fund --silent playwright-core@1.66.0
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory "$work/served" "$port" >"$work/server.log" 2>&1 &
server=$!
python3 - "$port" <<'PY'
import sys, time, urllib.request
for _ in range(100):
    try:
        urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}/index.html", timeout=1).read()
        sys.exit(0)
    except OSError:
        time.sleep(0.1)
sys.exit("the server did not answer")
PY
PLAYWRIGHT=$work/driver/node_modules/playwright-core \
  timeout 600 node web/test/page.mjs "http://127.0.0.1:$port/" "$work/run"
mkdir -p build
cp "$work/run/page.png" build/web-page.png
echo "web part passed"
