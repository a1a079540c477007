#!/usr/bin/env python3
"""Counts the instructions a kernel of the sweep executes a window, for every
kernel, AVX-512 included (valgrind cannot run AVX-512 code).

Usage: bench/count_instructions.py KERNEL N walk|noise [SCRATCH-DIR]

Compiles src/sweep_KERNEL.cpp to assembly with g++ as the build does (-O3,
-ffp-contract=off, the kernel's instruction set), gives every basic block a
counter of its own (the flags are saved around it), builds bench/sweep_run.cpp
with it and the other sources, runs every group of starts once in one thread,
and prints the instructions executed in that file per window: the sum over
blocks of times run times instructions. On SSE2 and AVX2 the figure agrees
within 1 % with cachegrind's count for bench/sweep_run, less its count at
N = 4 (the program around the sweep).
"""
import os
import re
import subprocess
import sys

FLAGS = ["-O3", "-DNDEBUG", "-std=c++20", "-ffp-contract=off", "-DRSEXP_WIDE_KERNELS"]
ISA = {"sse2": [], "avx2": ["-mavx2"], "avx512": ["-mavx512f", "-Wno-maybe-uninitialized"]}
LABEL = re.compile(r"^\s*[.\w$@]+:")

COUNTS = r"""
#include <cstdio>
extern "C" unsigned long long block_runs[];
extern "C" const int block_sizes[];
extern "C" const int blocks;
namespace {
struct Report {
    ~Report()
    {
        unsigned long long total = 0;
        for (int b = 0; b < blocks; ++b) total += block_runs[b] * static_cast<unsigned long long>(block_sizes[b]);
        std::printf("%llu instructions in the kernel\n", total);
    }
} report;
}
"""


def instrument(source, target):
    """Writes `source` (GCC assembly) to `target` with a counter bumped at the
    start of every basic block: after a label, and after a jump or return."""
    out, sizes, pending = [], [], True
    for line in open(source):
        text = line.strip()
        label = bool(LABEL.match(line)) and not text.startswith("#")
        instruction = (text and not label and not text.startswith((".", "#"))
                       and line[0] in " \t")
        if label:
            pending = True
        elif instruction:
            if pending:
                out.append("\tleaq -128(%%rsp), %%rsp\n\tpushfq\n\taddq $1, block_runs+%d(%%rip)\n"
                           "\tpopfq\n\tleaq 128(%%rsp), %%rsp\n" % (8 * len(sizes)))
                sizes.append(0)
                pending = False
            sizes[-1] += 1
            if text.split()[0].startswith(("j", "ret")):
                pending = True
        out.append(line)
    out.append("\t.globl block_runs\n\t.bss\n\t.align 8\nblock_runs:\n\t.zero %d\n" % (8 * len(sizes)))
    out.append("\t.globl block_sizes\n\t.globl blocks\n\t.section .rodata\n\t.align 4\n"
               "blocks:\n\t.long %d\nblock_sizes:\n" % len(sizes))
    out += ["\t.long %d\n" % size for size in sizes]
    open(target, "w").write("".join(out))


def main():
    if len(sys.argv) not in (4, 5) or sys.argv[1] not in ISA:
        sys.exit(__doc__)
    kernel, n, kind = sys.argv[1], sys.argv[2], sys.argv[3]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    work = os.path.abspath(sys.argv[4] if len(sys.argv) == 5 else "build-count")
    os.makedirs(work, exist_ok=True)
    src = os.path.join(root, "src")
    run = lambda *cmd: subprocess.run(cmd, check=True)
    asm = os.path.join(work, f"sweep_{kernel}.s")
    run("g++", *FLAGS, *ISA[kernel], "-I", src, "-S", os.path.join(src, f"sweep_{kernel}.cpp"), "-o", asm)
    instrument(asm, asm + ".counted.s")
    objects = [asm + ".counted.s"]
    for other in ISA:
        if other != kernel:
            objects.append(os.path.join(src, f"sweep_{other}.cpp"))
    counts = os.path.join(work, "counts.cpp")
    open(counts, "w").write(COUNTS)
    program = os.path.join(work, f"sweep_run_{kernel}")
    # Each file with its own instruction set, as in the build.
    built = []
    for source in objects + [os.path.join(src, "sweep.cpp"), counts,
                             os.path.join(root, "bench", "sweep_run.cpp")]:
        name = os.path.join(work, os.path.basename(source) + ".o")
        isa = next((ISA[k] for k in ISA if source.endswith(f"sweep_{k}.cpp")), [])
        run("g++", *FLAGS, *isa, "-I", src, "-c", source, "-o", name)
        built.append(name)
    run("g++", *built, "-o", program)
    out = subprocess.run([program, n, kind, kernel], check=True, capture_output=True,
                         text=True).stdout
    windows = float(re.search(r"([0-9]+) windows", out).group(1))
    total = float(re.search(r"([0-9]+) instructions in the kernel", out).group(1))
    print(f"{kernel} N={n} {kind}: {total:.0f} instructions in {windows:.0f} windows, "
          f"{total / windows:.1f} a window")


if __name__ == "__main__":
    main()
