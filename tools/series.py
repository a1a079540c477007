#!/usr/bin/env python3
"""Writes a test series to standard output.

Usage: series.py KIND N [STATE]
KIND: noise (standard normal), walk (running sum of noise), runs (integer
steps with long runs of repeats), ar1 (x[t] = 0.8 x[t-1] + noise: short
memory only), daily (ar1 plus an annual cycle: a sine of period 365 and
amplitude 1); STATE picks the pseudo-random sequence.
"""
import math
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
        elif kind in ("ar1", "daily"):
            phi = 0.8
            x = phi * x + rng.gauss(0, 1) if out else rng.gauss(0, 1) / math.sqrt(1 - phi * phi)
            cycle = math.sin(2 * math.pi * len(out) / 365) if kind == "daily" else 0.0
            out.append(cycle + x)
        elif kind == "runs":
            x += rng.randint(-3, 3)
            out.extend([x] * rng.randint(1, 12))
        else:
            sys.exit(f"unknown kind {kind}")
    sys.stdout.write("\n".join(repr(v) for v in out[:n]) + "\n")


if __name__ == "__main__":
    main()
