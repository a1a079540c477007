#!/usr/bin/env python3
"""How far a window's H strays when there is no memory at all.

Usage: rolling_spread.py RSEXP-ROLLING [--windows K] [--state S] W...

For each window length W: a white-noise series of K * W values from
tools/series.py (standard normal, pseudo-random sequence S), cut by
rsexp-rolling --window W --step W into K windows that share no value, so
their H are independent draws of white noise's H at N = W. Prints, per W,
the mean and standard deviation of those H and their 2.5 % and 97.5 %
points (between order statistics, as numpy's default quantile does), the
range an H over time of white noise stays in 95 % of the time. K is 400 by
default.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def quantile(values, q):
    """The q point of VALUES, sorted: linear between the order statistics."""
    at = q * (len(values) - 1)
    i = int(at)
    return values[i] if i + 1 == len(values) else values[i] + (at - i) * (values[i + 1] - values[i])


def spread(program, window, windows, state, folder):
    series = os.path.join(folder, f"noise{window}.txt")
    with open(series, "w") as f:
        subprocess.run([sys.executable, os.path.join(HERE, "series.py"), "noise", str(window * windows),
                        str(state)], stdout=f, check=True)
    out = subprocess.run([program, "--window", str(window), "--step", str(window), series],
                         capture_output=True, text=True, check=True).stdout
    h = sorted(float(line.split(" ")[1]) for line in out.splitlines())
    if len(h) != windows:
        sys.exit(f"rsexp-rolling gave {len(h)} windows of {window} values, not {windows}")
    return statistics.fmean(h), statistics.stdev(h), quantile(h, 0.025), quantile(h, 0.975)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", help="the rsexp-rolling program")
    parser.add_argument("window", type=int, nargs="+", help="window lengths W")
    parser.add_argument("--windows", type=int, default=400, help="windows per W (400)")
    parser.add_argument("--state", type=int, default=1, help="pseudo-random sequence (1)")
    args = parser.parse_args()
    print(f"white noise, {args.windows} windows that share no value, state {args.state}")
    print(f"{'W':>6} {'mean H':>7} {'sd':>6} {'2.5 %':>6} {'97.5 %':>6}")
    with tempfile.TemporaryDirectory() as folder:
        for w in args.window:
            mean, sd, low, high = spread(args.program, w, args.windows, args.state, folder)
            print(f"{w:>6} {mean:7.3f} {sd:6.3f} {low:6.3f} {high:6.3f}", flush=True)


if __name__ == "__main__":
    main()
