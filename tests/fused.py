#!/usr/bin/env python3
"""Fails if a library holds a fused multiply-add instruction.

Usage: fused.py OBJDUMP PROBE LIBRARY...

OBJDUMP disassembles each LIBRARY (a static library or object); any fused
multiply-add there (x86's vfmadd..., vfnmsub..., vfmaddsub...; aarch64's
fmadd, fmsub, fnmadd, fnmsub, fmla, fmls) is listed with its function, and the
test fails. PROBE, an object built with contraction on, must show at least
one, or the check would be blind to this toolchain's spelling.
"""
import re
import subprocess
import sys

FUSED = re.compile(r"^(vfn?m(add|sub)\w*|fn?m(add|sub)|fml[as])(\.|$)")
FUNCTION = re.compile(r"^[0-9a-f]+ <(.+)>:$")
MEMBER = re.compile(r"^(\S+):\s+file format ")


def fused(objdump, path):
    """The fused instructions in `path`, as (object: function, line)."""
    out = subprocess.run([objdump, "-d", "--no-show-raw-insn", path], capture_output=True,
                         text=True, check=True).stdout
    found, member, function, instructions = [], "?", "?", 0
    for line in out.splitlines():
        head = MEMBER.match(line)
        if head:  # an object file of the archive
            member = head.group(1)
            continue
        head = FUNCTION.match(line)
        if head:
            function = f"{member}: {head.group(1)}"
            continue
        parts = line.split("\t")
        if len(parts) < 2 or not parts[0].strip().endswith(":"):
            continue
        instructions += 1
        if FUSED.match(parts[1].split()[0] if parts[1].split() else ""):
            found.append((function, line.strip()))
    if instructions == 0:
        sys.exit(f"{objdump} found no instructions in {path}")
    return found


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__.split("\n\n")[1])
    objdump, probe, libraries = sys.argv[1], sys.argv[2], sys.argv[3:]
    if not fused(objdump, probe):
        sys.exit(f"the probe {probe}, built to fuse, shows no fused multiply-add: "
                 "this check does not know the toolchain's instructions")
    failed = []
    for library in libraries:
        found = fused(objdump, library)
        for function, line in found[:20]:
            print(f"{library}: {function}: {line}")
        if found:
            failed.append(f"{len(found)} fused multiply-add instructions in {library}")
        else:
            print(f"no fused multiply-add in {library}")
    if failed:
        sys.exit("; ".join(failed) + ": does a file of the library lack src/fp_contract.h?")


main()
