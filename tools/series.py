#!/usr/bin/env python3
"""Writes a test series to standard output.

Usage: series.py KIND N [STATE]
KIND: noise (standard normal), walk (running sum of noise), runs (integer
steps with long runs of repeats); STATE picks the pseudo-random sequence.
"""
import random
import sys


def main():
    kind, n = sys.argv[1], int(sys.argv[2])
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    out, x = [], 0.0
    while len(out) < n:
        if kind == "noise":
            out.append(rng.gauss(0, 1))
        elif kind == "walk":
            x += rng.gauss(0, 1)
            out.append(x)
        elif kind == "runs":
            x += rng.randint(-3, 3)
            out.extend([x] * rng.randint(1, 12))
        else:
            sys.exit(f"unknown kind {kind}")
    sys.stdout.write("\n".join(repr(v) for v in out[:n]) + "\n")


if __name__ == "__main__":
    main()
