#!/usr/bin/env python3
"""Counts the instructions the sweep executes a window on 64-bit ARM, under
qemu-aarch64, for the NEON kernel and the one-window path ("sse2", which is
plain scalar code there).

Usage: bench/emulated_instructions.py N walk|noise [SCRATCH-DIR]

Builds bench/sweep_run.cpp and the sweep for aarch64 with the cross compiler
(as the build does: -O3, -ffp-contract=off; static, so that the code sits at
the addresses its symbol table gives), runs every group of starts once in one
thread under qemu-aarch64 with its execution log limited to the sweep's
functions (-dfilter), and adds up, over every translated block run there, the
instructions in it (-d in_asm,exec,nochain). Needs g++-aarch64-linux-gnu and
qemu-user.
"""
import os
import re
import subprocess
import sys
import tempfile

CXX = "aarch64-linux-gnu-g++"
FLAGS = ["-O3", "-DNDEBUG", "-std=c++20", "-ffp-contract=off", "-DRSEXP_NEON_KERNEL"]
KERNELS = ["sse2", "neon"]
# "IN: symbol", then one line per instruction: "0x0000000000401234:  d10083ff  sub ..."
INSN = re.compile(r"^0x([0-9a-f]+):\s")
TRACE = re.compile(r"^Trace \d+: \S+ \[[0-9a-f]+/([0-9a-f]+)/")


def build(root, work):
    src = os.path.join(root, "src")
    objects = []
    for source in ["sweep.cpp", "sweep_sse2.cpp", "sweep_neon.cpp"]:
        objects.append(os.path.join(work, source + ".o"))
        subprocess.run([CXX, *FLAGS, "-I", src, "-c", os.path.join(src, source), "-o",
                        objects[-1]], check=True)
    program = os.path.join(work, "sweep_run")
    subprocess.run([CXX, *FLAGS, "-I", src, "-static", os.path.join(root, "bench", "sweep_run.cpp"),
                    *objects, "-o", program], check=True)
    return program


def sweep_ranges(program):
    """Address ranges of the functions of the sweep's kernels, for -dfilter."""
    out = subprocess.run(["aarch64-linux-gnu-nm", "-C", "-S", "--defined-only", program],
                         capture_output=True, text=True, check=True).stdout
    ranges = []
    for line in out.splitlines():
        parts = line.split(None, 3)
        if len(parts) == 4 and parts[2] in "tTwW" and "rsexp::sweep::" in parts[3]:
            ranges.append(f"0x{parts[0]}+0x{parts[1]}")
    return ranges


def count(program, ranges, n, kind, kernel, work):
    """Instructions executed in the sweep's functions, and the windows."""
    log = os.path.join(work, "log")
    if os.path.exists(log):
        os.unlink(log)
    os.mkfifo(log)
    qemu = subprocess.Popen(["qemu-aarch64", "-d", "in_asm,exec,nochain", "-dfilter",
                             ",".join(ranges), "-D", log, program, str(n), kind, kernel],
                            stdout=subprocess.PIPE, text=True)
    sizes, total, start, size = {}, 0, None, 0
    with open(log) as f:
        for line in f:
            m = INSN.match(line)
            if m:
                if start is None:
                    start = int(m.group(1), 16)
                size += 1
                continue
            if start is not None:  # the line after a block's last instruction
                sizes[start] = size
                start, size = None, 0
            if line.startswith("Trace"):
                total += sizes[int(TRACE.match(line).group(1), 16)]
    out = qemu.communicate()[0]
    if qemu.returncode != 0:
        sys.exit(f"sweep_run failed under qemu: {out}")
    windows = float(re.search(r"([0-9]+) windows", out).group(1))
    return total, windows


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[2] not in ("walk", "noise"):
        sys.exit(__doc__)
    n, kind = int(sys.argv[1]), sys.argv[2]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with tempfile.TemporaryDirectory() as scratch:
        work = os.path.abspath(sys.argv[3]) if len(sys.argv) == 4 else scratch
        os.makedirs(work, exist_ok=True)
        program = build(root, work)
        ranges = sweep_ranges(program)
        per = {}
        for kernel in KERNELS:
            total, windows = count(program, ranges, n, kind, kernel, work)
            per[kernel] = total / windows
            print(f"{kernel} N={n} {kind}: {total:.0f} instructions in {windows:.0f} windows, "
                  f"{per[kernel]:.1f} a window")
        print(f"one-window path / neon: {per['sse2'] / per['neon']:.2f}")


if __name__ == "__main__":
    main()
