#!/usr/bin/env python3
"""Times rsexp.curve from Python.

- N = 1,000: against the same estimator written with NumPy in the
  straightforward form, vectorised over the windows of one length, in turns.
- N = 20,000: rsexp.curve alone, as wall time per window, in turns with the
  curve benchmark of the library (bench/curve_bench.cpp, all threads, random
  walk) when its path is given.

Usage: PYTHONPATH=BUILD/python python3 bench/python_bench.py [--curve-bench BUILD/bench/curve_bench]
"""
import argparse
import json
import os
import statistics
import subprocess
import time

import numpy as np
from numpy.lib.stride_tricks import sliding_window_view

import rsexp


def numpy_curve(series):
    """R/S over every window of every length, one length at a time: each
    window's deviations, running sums and standard deviation are computed
    afresh, N^3/6 steps in all."""
    x = np.asarray(series, dtype=np.float64)
    lengths = np.arange(3, len(x) + 1)
    ys = np.empty(len(lengths))
    for i, n in enumerate(lengths):
        windows = sliding_window_view(x, n)  # N - n + 1 windows, a view
        dev = windows - windows.mean(axis=1, keepdims=True)
        s = np.sqrt((dev * dev).mean(axis=1))
        sums = np.cumsum(dev[:, :-1], axis=1)  # running sums 1 .. n-1; the 0th is 0
        r = np.maximum(sums.max(axis=1), 0.0) - np.minimum(sums.min(axis=1), 0.0)
        ys[i] = np.log10(r.mean() / s.mean())
    return np.log10(lengths), ys


def walk(n, seed):
    return np.cumsum(np.random.default_rng(seed).standard_normal(n))


def windows(n):
    return (n - 1) * (n - 2) // 2


def seconds(call, repeat):
    """Wall time of each of `repeat` calls."""
    out = []
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        out.append(time.perf_counter() - start)
    return out


def against_numpy(rounds):
    series = walk(1000, seed=1)
    x, y = rsexp.curve(series)
    nx, ny = numpy_curve(series)
    print(f"N = 1,000: largest difference from the NumPy form: x {np.max(np.abs(x - nx)):.1e}, "
          f"y {np.max(np.abs(y - ny)):.1e}; H {rsexp.hurst(series):.6f} and "
          f"{np.polyfit(nx, ny, 1)[0]:.6f}")
    ratios = []
    for k in range(rounds):
        numpy_s = seconds(lambda: numpy_curve(series), 1)[0]
        calls = seconds(lambda: rsexp.curve(series), 200)
        rsexp_s = statistics.median(calls)
        ratios.append(numpy_s / rsexp_s)
        print(f"  round {k + 1}: NumPy {numpy_s:.3f} s, rsexp.curve {rsexp_s * 1e3:.3f} ms "
              f"(median of 200; fastest {min(calls) * 1e3:.3f} ms), ratio {ratios[-1]:,.0f}")
    print(f"  ratio: median {statistics.median(ratios):,.0f}, lowest {min(ratios):,.0f}")


def curve_bench_ns(path):
    """ns per window of the library's curve benchmark, N = 20,000, all threads, random walk."""
    done = subprocess.run([path, "--benchmark_filter=^curve_time/20000/0/1/real_time$",
                           "--benchmark_format=json"], capture_output=True, text=True, check=True)
    return json.loads(done.stdout)["benchmarks"][0]["ns_per_window"]


def at_20000(rounds, curve_bench):
    series = walk(20000, seed=2)
    per_window = 1e9 / windows(20000)
    python_ns, bench_ns = [], []
    for k in range(rounds):
        line = f"  round {k + 1}:"
        if curve_bench:
            bench_ns.append(curve_bench_ns(curve_bench))
            line += f" curve_bench {bench_ns[-1]:.3f} ns/window,"
        python_ns.append(statistics.mean(seconds(lambda: rsexp.curve(series), 3)) * per_window)
        line += f" rsexp.curve {python_ns[-1]:.3f} ns/window (mean of 3)"
        print(line)
    result = f"  median: rsexp.curve {statistics.median(python_ns):.3f} ns/window"
    if curve_bench:
        ratio = statistics.median(python_ns) / statistics.median(bench_ns)
        result += f", curve_bench {statistics.median(bench_ns):.3f} ns/window, ratio {ratio:.3f}"
    print(result)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--curve-bench", help="path of the built curve_bench")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--skip-numpy", action="store_true")
    args = parser.parse_args()
    print(f"rsexp {rsexp.__version__}, NumPy {np.__version__}, {os.cpu_count()} hardware threads, "
          f"load average {os.getloadavg()[0]:.2f}")
    if not args.skip_numpy:
        against_numpy(args.rounds)
    print("N = 20,000 (200 million windows), all hardware threads:")
    at_20000(args.rounds, args.curve_bench)


if __name__ == "__main__":
    main()
