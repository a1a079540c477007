#!/usr/bin/env python3
"""The curve benchmark of two builds side by side, one thread, in turns.

    bench/side_by_side.py PREVIOUS_CURVE_BENCH THIS_CURVE_BENCH [--rounds R]
                          [--n 1000,40000] [--ghz G]

Runs the two curve_bench binaries one after the other, round after round, on
one thread for each N, series and kernel that both have, and prints the best
wall time a window of each, the ratio, and, with --ghz (the clock that
bench/profile measures), the cycles a window. Taking turns, and the best of
the rounds, keeps a shared machine's load from favouring either build.
"""
import argparse
import json
import subprocess
import sys


def run(binary, sizes):
    pattern = "^curve_time/(" + "|".join(sizes) + ")/1/"
    out = subprocess.run(
        [binary, "--benchmark_filter=" + pattern, "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    found = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("error_occurred") or "ns_per_window" not in b:
            continue
        n, _, walk, _ = b["run_name"].split("/")[1:5]
        key = (int(n), "walk" if walk == "1" else "noise", b["label"])
        found[key] = b["ns_per_window"]
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("previous")
    parser.add_argument("this")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--n", default="1000,40000")
    parser.add_argument("--ghz", type=float)
    args = parser.parse_args()
    sizes = args.n.split(",")
    best = {"previous": {}, "this": {}}
    for _ in range(args.rounds):
        for name, binary in (("previous", args.previous), ("this", args.this)):
            for key, ns in run(binary, sizes).items():
                best[name][key] = min(ns, best[name].get(key, ns))
    keys = sorted(set(best["previous"]) & set(best["this"]))
    if not keys:
        sys.exit("no benchmark ran in both builds")
    head = "| N | series | kernel | previous ns | this ns | previous / this |"
    if args.ghz:
        head += " this, cycles |"
    print(head)
    print("|" + " ---: |" * (head.count("|") - 1))
    for n, series, kernel in keys:
        old, new = best["previous"][(n, series, kernel)], best["this"][(n, series, kernel)]
        row = f"| {n:,} | {series} | {kernel} | {old:.2f} | {new:.2f} | {old / new:.2f} |"
        if args.ghz:
            row += f" {new * args.ghz:.1f} |"
        print(row)


if __name__ == "__main__":
    main()
