#!/usr/bin/env python3
"""Writes tests/curves.hex: a few series and their curves, bit for bit.

Usage: tests/curve_table.py CURVE_TABLE > tests/curves.hex

CURVE_TABLE is the built tests/curve_table program (build/tests/curve_table),
which computes the curves. The series are the Nile, a random walk, white
noise and integer runs from tools/series.py, a walk offset by 1e9, and two
short ones, the second constant (its points are NaN).
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def made(kind, n, state):
    out = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "series.py"), kind, str(n),
                          str(state)], capture_output=True, text=True, check=True).stdout
    return [float(v) for v in out.split()]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.split("\n\n")[1])
    with open(os.path.join(ROOT, "examples", "nile.txt")) as f:
        nile = [float(v) for v in f.read().split()]
    series = [
        ("nile", nile),
        ("walk", made("walk", 200, 11)),
        ("noise", made("noise", 200, 12)),
        ("runs", made("runs", 150, 13)),
        ("walk+1e9", [v + 1e9 for v in made("walk", 100, 14)]),
        ("1,2,3,4", [1.0, 2.0, 3.0, 4.0]),
        ("constant", [5.0] * 5),
    ]
    head = [
        "# The curves of a few series as the library computes them, bit for bit:",
        "# every build, on every processor and C library, must give the same",
        "# (tests/curve_table.cpp checks it; CI runs it on Linux and on the 64-bit",
        "# and 32-bit Windows programs under Wine). Made by",
        "#   tests/curve_table.py build/tests/curve_table > tests/curves.hex",
        "# which takes the series from tools/series.py and examples/nile.txt.",
    ]
    body = []
    for name, values in series:
        body.append(f"series {name} {len(values)}")
        body.extend(v.hex() for v in values)
        body.append("curve")
    with tempfile.NamedTemporaryFile("w", suffix=".hex", delete=False) as f:
        f.write("\n".join(head + body) + "\n")
    try:
        out = subprocess.run([sys.argv[1], "--fill", f.name], capture_output=True, text=True,
                             check=True).stdout
    finally:
        os.unlink(f.name)
    sys.stdout.write(out)


if __name__ == "__main__":
    main()
