#!/usr/bin/env python3
"""The Linux, Windows and emulated programs print the same reports.

Usage: same_reports.py LINUX_PROGRAM [WINE_LOADER:BUILD_DIR | NAME=COMMAND]...

Each WINE_LOADER:BUILD_DIR runs BUILD_DIR/rsexp.exe under that loader, in a
Wine session of BUILD_DIR/wine (tests/wine_session.py starts and ends it).
Each NAME=COMMAND runs COMMAND, split as a shell would, with the series and
report names after it; its last word is the program, and may be relative to
the current directory. An emulator and the program it runs, for example:
  arm64="qemu-aarch64 -L /usr/aarch64-linux-gnu build-arm64/rsexp"
Every series below is run by every program; the reports, with the time line
masked and line ends made LF, must be the same text. The table shows H and
each program's wall time (for the record: nothing here is timed as a test).
"""
import os
import random
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def walk(n, seed):
    out = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "series.py"), "walk", str(n),
                          str(seed)], capture_output=True, text=True, check=True).stdout
    return [float(v) for v in out.split()]


def integer_walk(n, seed, start):
    rng, x, out = random.Random(seed), start, []
    for _ in range(n):
        x += rng.choice((-1, 1))
        out.append(x)
    return out


def series_table():
    """The worked examples and the cases where naive formulas lose digits."""
    with open(os.path.join(ROOT, "examples", "nile.txt")) as f:
        nile = f.read()
    lines = lambda values: "\n".join(repr(v) if isinstance(v, float) else str(v)
                                     for v in values) + "\n"
    return [
        ("1 2 3 4", "1 2 3 4\n"),
        ("2 7 1 8 2 8 1 8", "2 7 1 8 2 8 1 8\n"),
        ("examples/nile.txt", nile),
        ("integer walk + 1e9", lines(integer_walk(500, 3, 10**9))),
        ("walk scaled by 2^600", lines([v * 2.0**600 for v in walk(300, 4)])),
        ("0.1 0.1 0.1 0.5 0.7 0.2", "0.1 0.1 0.1 0.5 0.7 0.2\n"),
        ("walk of 2000", lines(walk(2000, 5))),
        ("walk scaled to ±1e308", lines([v * 1e307 for v in walk(200, 6)])),
        ("signed zeros and ±1", "0 -0 -0 0 1 -0 0 -1 -0 -0 0 0 -0 1\n"),
    ]


def is_pe32(exe):
    """True for a 32-bit x86 Windows program (PE machine 0x14c)."""
    with open(exe, "rb") as f:
        head = f.read(4096)
    pe = struct.unpack_from("<I", head, 0x3C)[0]
    return struct.unpack_from("<H", head, pe + 4)[0] == 0x14C


class Program:
    def __init__(self, given):
        self.env = None
        if "=" in given:
            self.name, command = given.split("=", 1)
            self.cmd = shlex.split(command)
            self.cmd[-1] = os.path.abspath(self.cmd[-1])
            return
        if ":" not in given:
            self.name, self.cmd = "linux", [os.path.abspath(given)]
            return
        loader, build = given.split(":", 1)
        exe = os.path.abspath(os.path.join(build, "rsexp.exe"))
        self.name = "win32" if is_pe32(exe) else "win64"
        self.cmd = [loader, exe]
        self.server = shutil.which("wineserver", path=os.path.dirname(loader)) or "wineserver"
        self.env = dict(os.environ, WINEPREFIX=os.path.abspath(os.path.join(build, "wine")),
                        WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        if self.name == "win32":
            self.env["WINEARCH"] = "win32"
        for var in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(var, None)

    def session(self, action):
        if self.env is not None:
            subprocess.run([sys.executable, os.path.join(HERE, "wine_session.py"), action,
                            self.cmd[0], self.server], env=self.env, check=True)

    def report(self, text):
        """The report for this series, time masked and LF line ends, and the wall time."""
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "s.txt"), "w") as f:
                f.write(text)
            start = time.monotonic()
            proc = subprocess.run(self.cmd + ["s.txt", "r.txt"], cwd=d, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=self.env,
                                  timeout=1800)
            seconds = time.monotonic() - start
            if proc.returncode != 0 or proc.stderr:
                return f"status {proc.returncode}, error stream {proc.stderr!r}", seconds
            with open(os.path.join(d, "r.txt"), "rb") as f:
                data = f.read().replace(b"\r\n", b"\n").decode()
        return re.sub(r"Time taken: \S+ seconds", "Time taken: T seconds", data), seconds


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.split("\n\n")[1])
    programs = [Program(given) for given in sys.argv[1:]]
    table = series_table()
    failures = 0
    try:
        for p in programs:
            p.session("start")
        print(f"{'series':26} {'H':>10}  " + "  ".join(f"{p.name:>7}" for p in programs))
        for name, text in table:
            results = [p.report(text) for p in programs]
            first = results[0][0]
            same = all(r == first for r, _ in results[1:])
            h = re.search(r"^H = (\S+)$", first, re.M)
            times = "  ".join(f"{s:6.2f}s" for _, s in results)
            print(f"{name:26} {h.group(1) if h else '?':>10}  {times}  {'same' if same else 'DIFFERENT'}")
            if not same or not h:
                failures += 1
                for p, (r, _) in zip(programs, results):
                    print(f"--- {p.name}\n{r}")
    finally:
        for p in programs:
            p.session("stop")
    print(f"{len(table) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
