#!/usr/bin/env python3
"""The whole program, two builds side by side: wall time and instructions.

Usage: bench/log10_whole.py BEFORE AFTER [N...]     (N defaults to 2000 40000)

BEFORE and AFTER are two rsexp programs, run as README tells users
(`rsexp FILE`, console to /dev/null) on a random walk of N values from
tools/series.py: in turns, RUNS times each (default 7), best and median wall
time and processor time (user and system, all threads); then, where valgrind is installed, each program's instruction count
under callgrind, which does not drift with the machine's load (for N up to
CALLGRIND_MAX, default 2000, as callgrind is slow). Set RUNS, and CALLGRIND=0
to skip the counts.
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run(program, series, out):
    """Wall time and processor time (user + system, all threads) of one run."""
    start = time.perf_counter()
    proc = subprocess.Popen([program, series, out], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"{program} exited with {proc.returncode}")
    return wall, usage.ru_utime + usage.ru_stime


def instructions(program, series, out, d):
    log = os.path.join(d, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={log}", program, series,
                    out], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    with open(log) as f:
        return int(re.search(r"^summary: (\d+)", f.read(), re.M).group(1))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.split("\n\n")[1])
    before, after = (os.path.abspath(p) for p in sys.argv[1:3])
    sizes = [int(n) for n in sys.argv[3:]] or [2000, 40000]
    runs = int(os.environ.get("RUNS", "7"))
    with tempfile.TemporaryDirectory() as d:
        for n in sizes:
            series = os.path.join(d, f"walk{n}.txt")
            with open(series, "w") as f:
                subprocess.run([sys.executable, os.path.join(ROOT, "tools", "series.py"), "walk",
                                str(n), "1"], stdout=f, check=True)
            times = {before: [], after: []}
            for _ in range(runs):
                for p in (before, after):
                    times[p].append(run(p, series, os.path.join(d, "r.txt")))
            reports = []
            for p in (before, after):
                out = os.path.join(d, "r.txt")
                run(p, series, out)
                with open(out) as f:
                    reports.append(re.sub(r"Time taken: .*", "", f.read()))
            print(f"N = {n}: {runs} runs each, in turns; reports "
                  + ("identical" if reports[0] == reports[1] else "DIFFERENT")
                  + " but for the time line")
            for name, p in (("before", before), ("after", after)):
                wall = [w for w, _ in times[p]]
                cpu = [c for _, c in times[p]]
                print(f"  {name:6}  wall best {min(wall):.3f} s  median {statistics.median(wall):.3f} s"
                      f"  processor best {min(cpu):.3f} s  median {statistics.median(cpu):.3f} s")
                print("          wall " + " ".join(f"{x:.3f}" for x in wall))
            if os.environ.get("CALLGRIND", "1") != "0" and shutil.which("valgrind") and n <= int(os.environ.get("CALLGRIND_MAX", "2000")):
                b, a = (instructions(p, series, os.path.join(d, "r.txt"), d) for p in (before, after))
                print(f"  instructions: before {b:,}  after {a:,}  ({(a - b) / b:+.4%})")


if __name__ == "__main__":
    main()
