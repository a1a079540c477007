#!/usr/bin/env python3
"""End-to-end tests of rsexp-baseline, each in a fresh temporary directory.

Usage: test.py BASELINE RSEXP [--runner CMD] [--windows] [--same-as LINUX_BASELINE]
               [--only GROUP,...]

RSEXP is the program whose messages and H the tool must repeat. --runner and
--windows are as for tests/e2e.py (Wine); --same-as names a build of the tool
for this machine whose text the tested one must give too, line ends aside.
--only runs the groups named (the methods of Suite), for a slow runner.
The series are made here from fixed seeds, with the standard library only.

Every text the tool prints in a successful run goes through the figure
parser, which also checks that the text agrees with itself: each verdict is
the one its p gives, the calibrated H lies within its interval, and so on.
"""
import argparse
import math
import os
import random
import re
import shlex
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

USAGE = ("Usage: rsexp-baseline [--count K] [--block B] [--seed S] [--curves FILE] "
         "[--interval | --short-memory] [--exact] SERIES")
LEVEL = 0.05


class Tool:
    def __init__(self, path, runner="", watch=None):
        self.path = os.path.abspath(path)
        self.runner = shlex.split(runner) if runner else []
        self.watch = watch

    def command(self, args):
        return self.runner + [self.path] + [str(a) for a in args]

    def run(self, args, cwd, prefix=()):
        proc = subprocess.run(list(prefix) + self.command(args), cwd=cwd,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=900)
        out = proc.stdout.decode().replace("\r\n", "\n")
        if self.watch and proc.returncode == 0:
            self.watch(out, args)
        return proc.returncode, out, proc.stderr.decode().replace("\r\n", "\n")


def write_series(path, values):
    with open(path, "w") as f:
        f.write("\n".join(repr(v) for v in values) + "\n")


def noise(n, seed):
    rng = random.Random(seed)
    return [rng.gauss(0, 1) for _ in range(n)]


def ar1(n, phi, seed):
    rng = random.Random(seed)
    x, out = rng.gauss(0, 1) / math.sqrt(1 - phi * phi), []
    for _ in range(n):
        x = phi * x + rng.gauss(0, 1)
        out.append(x)
    return out


def fgn(n, hurst, seed):
    """Fractional Gaussian noise by Hosking's method: each value drawn from its
    exact conditional law given the ones before (Durbin-Levinson)."""
    rng = random.Random(seed)
    gamma = [0.5 * (abs(k + 1) ** (2 * hurst) - 2 * abs(k) ** (2 * hurst)
                    + abs(k - 1) ** (2 * hurst)) for k in range(n)]
    x = [rng.gauss(0, 1)]
    phi, v = [], 1.0
    for t in range(1, n):
        k = (gamma[t] - sum(phi[j] * gamma[t - 1 - j] for j in range(t - 1))) / v
        phi = [phi[j] - k * phi[t - 2 - j] for j in range(t - 1)] + [k]
        v *= 1 - k * k
        mean = sum(phi[j] * x[t - 1 - j] for j in range(t))
        x.append(mean + math.sqrt(v) * rng.gauss(0, 1))
    return x


def nile_path():
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "nile.txt")


# The verdicts word for word. A shuffle test says the order matters, never
# which memory; a test that does not flag says nothing is shown, never that
# there is no memory.
def shuffled(block):
    return ("the same values in random order" if block == 1
            else f"the same values shuffled in blocks of {block}")


def order_matters(block):
    if block == 1:
        return ("the order of the values matters: the series has memory, short or long, "
                "and this test cannot tell which.")
    return (f"the order of the values matters beyond {block} values: memory reaching further "
            "than a block (short or long), or a trend or a change of level, and this test "
            "cannot tell which.")


def not_shown(block):
    if block == 1:
        return "memory is not shown (which does not show that there is none)."
    return f"memory beyond {block} values is not shown (which does not show that there is none)."


def slope_sentence(kind, block):
    return {"higher": f"H is higher than {shuffled(block)} give: {order_matters(block)}",
            "lower": f"H is lower than {shuffled(block)} give (anti-persistence): "
                     f"{order_matters(block)}",
            "within": f"H is within what {shuffled(block)} give: {not_shown(block)}"}[kind]


def curve_sentence(kind, block, outside=0, lengths=0):
    return {"leaves": f"The curve leaves the band of {shuffled(block)} at {outside} of "
                      f"{lengths} lengths: {order_matters(block)}",
            "stays": f"The curve stays within the band of {shuffled(block)}: {not_shown(block)}",
            "too few": f"Too few copies for a 95% band of the whole curve: {not_shown(block)}"}[kind]


def model_sentence(kind, order):
    model = f"copies from the fitted AR({order}) model give"
    return {"higher": f"H is higher than {model}: short memory of this kind does not explain "
                      "it, a sign of long memory (or of a trend or a change of level).",
            "within": f"H is within what {model}: short memory can explain it, and long memory "
                      "is not shown."}[kind]


NUM = r"(-?(?:nan|inf|[0-9][0-9.e+-]*))"
SIMPLE = {"H": "H", "p": "p", "Whole-curve p": "curve p",
          "Calibrated H": "calibrated", "Mean H of the copies": "mean",
          "Standard deviation": "sd", "2.5% point": "2.5%", "97.5% point": "97.5%"}
NOTE = (r"\(Both assume fractional Gaussian noise, long memory of one H at every scale; from "
        r"(?:the table for N = (\d+)|(\d+) simulated series at each H for N = (\d+))\.\)")


def interval_end(text):
    """An end of the interval: a figure of the grid 0.3 .. 0.95, or beyond one
    of its edges (-inf below 0.3, +inf above 0.95; an H beyond every series of
    the grid has both ends on that side); None for anything else."""
    if text == "nan":
        return math.nan
    if text == "0.3 or less":
        return -math.inf
    if text == "0.95 or more":
        return math.inf
    if re.fullmatch(r"[0-9.e+-]+", text) and 0.3 <= float(text) <= 0.95:
        return float(text)
    return None


def figures(text):
    """The text's figures by name, the kind of each line in order (f["kinds"]),
    and what in the text contradicts the rest of it (f["wrong"])."""
    f, kinds, wrong = {}, [], []
    for line in text.splitlines():
        m = re.fullmatch(r"Number of data points: (\d+)", line)
        if m:
            f["N"] = int(m.group(1))
            kinds.append("N")
            continue
        m = re.fullmatch(r"(.+?) = " + NUM, line)
        if m and m.group(1) in SIMPLE:
            name = SIMPLE[m.group(1)]
            f[name] = float(m.group(2))
            kinds.append(name)
            continue
        m = re.fullmatch(r"Calibrated H: (below 0\.3|above 0\.95)", line)
        if m:
            f["calibrated"] = -math.inf if m.group(1).startswith("below") else math.inf
            kinds.append("calibrated")
            continue
        m = re.fullmatch(r"95% interval: (.+) to (.+)", line)
        if m:
            f["low"] = interval_end(m.group(1))
            f["high"] = interval_end(m.group(2))
            if f["low"] is None or f["high"] is None or f["low"] > f["high"]:
                wrong.append(f"an end of the interval is neither a figure of the grid nor "
                             f"beyond one of its edges, or the ends are out of order: {line}")
            kinds.append("interval")
            continue
        m = re.fullmatch(NOTE, line)
        if m:
            f["calibration"] = "table" if m.group(1) else "simulated"
            f["calibrated at"] = int(m.group(1) or m.group(3))
            if m.group(2):
                f["series per H"] = int(m.group(2))
            kinds.append("note")
            continue
        m = re.fullmatch(r"\(The table stops at N = (\d+); --exact computes at this N\.\)", line)
        if m:
            f["table stops"] = int(m.group(1))
            kinds.append("table stops")
            continue
        m = re.fullmatch(r"Model: AR\((\d+)\), the order of least AIC from 0 to (\d+), "
                         r"(?:no coefficients|coefficients (.+))", line)
        if m:
            f["order"], f["max order"] = int(m.group(1)), int(m.group(2))
            f["phi"] = [float(c) for c in m.group(3).split(", ")] if m.group(3) else []
            kinds.append("model")
            continue
        m = re.fullmatch(r"Copies: (\d+), shuffled (?:value by value|in blocks of (\d+) values), "
                         r"seed (\d+)", line)
        if m:
            f["copies"], f["block"], f["seed"] = int(m.group(1)), int(m.group(2) or 1), \
                int(m.group(3))
            kinds.append("copies")
            continue
        m = re.fullmatch(r"Copies: (\d+) from the model, driven by the series' own residuals "
                         r"in random order, seed (\d+)", line)
        if m:
            f["copies"], f["seed"] = int(m.group(1)), int(m.group(2))
            kinds.append("model copies")
            continue
        m = re.fullmatch(r"Copies with H at or above the series' H: (\d+) of (\d+)", line)
        if m:
            f["reach"], f["counted"] = int(m.group(1)), int(m.group(2))
            kinds.append("reach")
            continue
        m = re.fullmatch(r"Copies whose H is not a number, left out: (\d+)", line)
        if m:
            f["left out"] = int(m.group(1))
            kinds.append("left out")
            continue
        if line in ("Most copies tie with the series' H: its order hardly changes the curve.",
                    "H is not a number, so it cannot be compared with the copies.",
                    "No copy has an H that is a number, so H cannot be compared with them."):
            kinds.append(line)
            continue
        m = re.match(r"H is (higher|lower|within) ", line)
        if m:
            f["slope"], f["slope line"] = m.group(1), line
            kinds.append("slope verdict")
            continue
        m = re.match(r"The curve (leaves|stays)|Too few copies", line)
        if m:
            f["curve"], f["curve line"] = m.group(1) or "too few", line
            m = re.search(r" at (\d+) of (\d+) lengths: ", line)
            if m:
                f["outside"], f["lengths"] = int(m.group(1)), int(m.group(2))
            kinds.append("curve verdict")
            continue
        wrong.append(f"a line of no known kind: {line}")
    f["kinds"], f["wrong"] = kinds, wrong
    contradictions(f, wrong)
    return f


def contradictions(f, wrong):
    def need(condition, what):
        if not condition:
            wrong.append(what)

    n, h = f.get("N"), f.get("H")
    if "calibrated" in f:
        low, cal, high = f.get("low"), f["calibrated"], f.get("high")
        if low is not None and high is not None:
            if math.isnan(h):
                need(math.isnan(cal) and math.isnan(low) and math.isnan(high),
                     "H is not a number, but the calibrated H or an end of its interval is")
            else:
                need(low <= cal <= high, f"the calibrated H {cal} is outside its interval "
                                         f"{low} .. {high}")
                need(math.isinf(cal) or 0.3 <= cal <= 0.95,
                     f"the calibrated H {cal} is a figure beyond the grid 0.3 .. 0.95")
        at, stops = f.get("calibrated at"), f.get("table stops")
        need(at == n if stops is None else at == stops < n,
             f"calibrated for N = {at} (the table stopping at {stops}) for {n} values")
    if "p" in f:
        reach, counted, p = f.get("reach"), f.get("counted"), f["p"]
        need(reach is not None and math.isclose(p, (1 + reach) / (counted + 1), rel_tol=1e-5),
             f"p = {p} is not (1 + {reach}) / ({counted} + 1)")
        slope = f.get("slope")
        need(slope is not None and (slope == "higher") == (p <= LEVEL),
             f"the slope verdict says {slope} for p = {p}")
        if slope == "lower":
            need(h < f["2.5%"], "anti-persistence with H not below the copies' 2.5% point")
        if "order" in f:
            need(slope != "lower", "anti-persistence against the AR copies")
            if slope in ("higher", "within"):
                need(f["slope line"] == model_sentence(slope, f["order"]),
                     f"not the short-memory sentence: {f['slope line']}")
        elif slope:
            need(f["slope line"] == slope_sentence(slope, f.get("block")),
                 f"not the slope sentence: {f['slope line']}")
    if "order" in f:
        need(len(f["phi"]) == f["order"] <= f["max order"],
             f"AR({f['order']}) up to {f['max order']} with {len(f['phi'])} coefficients")
    if "curve p" in f:
        p, count, curve, block = f["curve p"], f.get("copies"), f.get("curve"), f.get("block")
        need(count is not None and abs(p * (count + 1) - round(p * (count + 1))) < 1e-3,
             f"whole-curve p = {p} is no count over {count} + 1")
        if count is not None and count < 19:
            need(curve == "too few", f"a band of the whole curve from {count} copies")
        else:
            need(curve == ("leaves" if p <= LEVEL else "stays"),
                 f"the curve verdict says {curve} for whole-curve p = {p}")
        if curve == "leaves":
            outside, lengths = f.get("outside"), f.get("lengths")
            need(lengths == n - 2 and outside is not None and 1 <= outside <= lengths,
                 f"the curve leaves the band at {outside} of {lengths} lengths for N = {n}")
        if curve:
            need(f["curve line"] == curve_sentence(curve, block, f.get("outside"),
                                                   f.get("lengths")),
                 f"not the curve sentence: {f['curve line']}")


def read_rows(path):
    """The number rows of a report or curves file, as lists of floats."""
    with open(path) as f:
        lines = f.read().replace("\r\n", "\n").splitlines()
    rows = []
    for line in lines:
        try:
            rows.append([float(x) for x in line.split()])
        except ValueError:
            continue
    return [r for r in rows if r]


class Suite:
    def __init__(self, tool, rsexp, runner, windows, same_as):
        self.tool = Tool(tool, runner, watch=self.watch)
        self.rsexp = Tool(rsexp, runner)
        self.windows = windows
        self.native = Tool(same_as) if same_as else None
        self.failures = 0
        self.watched = 0
        self.told = set()

    def check(self, name, condition, detail=""):
        print(("ok    " if condition else "FAIL  ") + name)
        if not condition:
            self.failures += 1
            if detail:
                print("      " + str(detail).replace("\n", "\n      "))

    def watch(self, out, args):
        """Every text of a successful run: it must agree with itself."""
        if not out or out.startswith("Usage:"):
            return
        self.watched += 1
        wrong = figures(out)["wrong"]
        # Each contradiction once, not for every run that repeats it.
        if wrong and not self.told.issuperset(wrong):
            self.told.update(wrong)
            self.check(f"the text of rsexp-baseline {' '.join(map(str, args))} agrees with "
                       "itself", False, "\n".join(wrong) + "\n" + out)

    def nile(self, d):
        status, out, err = self.tool.run([nile_path()], d)
        f = figures(out)
        self.check("nile: status 0 and nothing on standard error", status == 0 and err == "",
                   (status, err))
        kinds = [k for k in f["kinds"] if k != "table stops"]
        self.check("nile: the lines in order: N, H, the calibration, the copies, the slope "
                   "test, the whole-curve test",
                   kinds == ["N", "H", "calibrated", "interval", "note", "copies", "mean", "sd",
                             "2.5%", "97.5%", "reach", "p", "slope verdict", "curve p",
                             "curve verdict"], f["kinds"])
        self.check("nile: the program's H, above all 100 copies",
                   out.startswith("Number of data points: 100\nH = 0.900459\n")
                   and "\nCopies: 100, shuffled value by value, seed 0\n" in out
                   and f.get("reach") == 0 and f.get("counted") == 100
                   and out.count("\np = 0.00990099\n") == 1, out)
        self.check("nile: the calibration from the table",
                   f.get("calibration") == "table", out)
        self.check("nile: the order matters, for the slope and the whole curve, whose p is "
                   "the smallest there is",
                   f.get("slope") == "higher" and f.get("curve") == "leaves" and
                   "\nWhole-curve p = 0.00990099\n" in out, out)
        self.check("nile: the copies' figures are in order",
                   f["2.5%"] < f["mean"] < f["97.5%"] < f["H"], f)

    def constant(self, d):
        """A series with no H: said, not compared, in either kind of copies."""
        write_series(os.path.join(d, "s.txt"), [5.0] * 8)
        for args in [["--count", "10"], ["--short-memory", "--count", "10"]]:
            status, out, _ = self.tool.run(args + ["s.txt"], d)
            f = figures(out)
            self.check(f"constant series, {' '.join(args)}: H = nan, every copy left out, "
                       "no comparison",
                       status == 0 and f.get("H") is not None and math.isnan(f["H"]) and
                       f.get("left out") == 10 and "p" not in f and "slope" not in f and
                       "H is not a number, so it cannot be compared with the copies." in
                       f["kinds"], out)
            if "--short-memory" not in args:
                self.check("constant series: no calibrated H either, and no whole-curve test",
                           "Calibrated H = nan\n95% interval: nan to nan\n" in out
                           and "curve" not in f and "Whole-curve" not in out, out)

    def read_failures(self, d):
        """The reader's failures give rsexp's messages and statuses, in every mode."""
        write_series(os.path.join(d, "three.txt"), [1, 2, 3])
        open(os.path.join(d, "empty.txt"), "w").close()
        os.mkdir(os.path.join(d, "folder"))
        for name in ["missing.txt", "folder", "three.txt", "empty.txt"]:
            s1, out1, _ = self.rsexp.run([name, "report.txt"], d)
            # rsexp's console ends with its pause under Windows.
            out1 = out1.split("Press any key")[0].rstrip(" ")
            for mode in [[], ["--interval"], ["--short-memory"]]:
                s2, out2, err2 = self.tool.run(mode + [name], d)
                self.check(f"{' '.join(mode + [name])}: rsexp's message and status",
                           (s2, err2) == (s1, out1) and out2 == "", ((s1, out1), (s2, out2, err2)))

    def option_errors(self, d):
        write_series(os.path.join(d, "s.txt"), noise(40, 1))
        cases = [
            (["--block", "0", "s.txt"], "--block must be a whole number from 1 to 2147483647, not 0"),
            (["--block", "2147483648", "s.txt"],
             "--block must be a whole number from 1 to 2147483647, not 2147483648"),
            (["--count", "1000001", "s.txt"], "--count must be a whole number from 10 to 1000000"),
            (["--count", "0" * 30 + "1000001", "s.txt"], "--count must be a whole number from 10"),
            (["--seed", "0" * 25 + "18446744073709551616", "s.txt"],
             "--seed must be a whole number"),
            (["--block", "11", "s.txt"], "--block must be at most a quarter of the 40 values, 10"),
            (["--count", "9", "s.txt"], "--count must be a whole number from 10"),
            (["--count", "1e2", "s.txt"], "--count must be a whole number"),
            (["--count=-5", "s.txt"], "--count must be a whole number"),
            (["--seed", "x", "s.txt"], "--seed must be a whole number"),
            (["--seed", "18446744073709551616", "s.txt"], "--seed must be a whole number"),
            (["--count"], "--count needs a value"),
            (["--colour", "s.txt"], "unknown option --colour"),
            (["-k", "s.txt"], "unknown option -k"),
            (["s.txt", "s.txt"], "one series file only"),
            ([], "no series file given"),
            # The modes that do not go together, in either order.
            (["--interval", "--short-memory", "s.txt"],
             "--interval and --short-memory are two runs, not one"),
            (["--short-memory", "s.txt", "--interval"],
             "--interval and --short-memory are two runs, not one"),
            (["--block", "2", "--interval", "s.txt"],
             "--block is for shuffled copies, not for --interval or --short-memory"),
            (["--short-memory", "--block=1", "s.txt"],
             "--block is for shuffled copies, not for --interval or --short-memory"),
            (["--curves", "c.txt", "--interval", "s.txt"],
             "--interval makes no copies, so it has no curves to write"),
            (["--exact", "--short-memory", "s.txt"],
             "--exact is for the interval, which --short-memory does not give"),
        ]
        for args, why in cases:
            status, out, err = self.tool.run(args, d)
            self.check(f"refused: {' '.join(args) or '(nothing)'}",
                       status == 2 and out == "" and err.startswith("rsexp-baseline: " + why)
                       and err.endswith("\n" + USAGE + "\n"), (status, out, err))
        self.check("a refused run writes no curves", not os.path.exists(os.path.join(d, "c.txt")))
        status, out, _ = self.tool.run(["--help"], d)
        self.check("--help: usage on standard output, status 0",
                   status == 0 and out.startswith(USAGE + "\n"), (status, out))
        status, out, _ = self.tool.run(["--count=10", "--block=10", "--seed=3", "s.txt"], d)
        self.check("options in the name=value form", status == 0 and
                   "Copies: 10, shuffled in blocks of 10 values, seed 3\n" in out, out)
        # Leading zeros are the same number, however many there are.
        status, out, err = self.tool.run(["--count", "00000000000000000000010", "--block",
                                          "0" * 30 + "2", "--seed", "0" * 40 + "7", "s.txt"], d)
        self.check("leading zeros: accepted", status == 0 and
                   "Copies: 10, shuffled in blocks of 2 values, seed 7\n" in out, (status, err))
        status, _, err = self.tool.run(["--curves", "s.txt", "s.txt"], d)
        self.check("curves onto the series: refused, series kept",
                   status == 255 and err == "Filenames must be distinct.\n" and
                   len(open(os.path.join(d, "s.txt")).read().split()) == 40, (status, err))

    def console(self, d):
        """Standard output is the result: a lost write fails the run."""
        write_series(os.path.join(d, "s.txt"), noise(40, 1))
        for args in [["--count", "10"], ["--interval"]]:
            with open("/dev/full", "w") as full:
                proc = subprocess.run(self.tool.command(args + ["s.txt"]), cwd=d,
                                      stdin=subprocess.DEVNULL, stdout=full,
                                      stderr=subprocess.PIPE, timeout=60)
            self.check(f"{' '.join(args)}, standard output on a full disk: a message and "
                       "status 255", proc.returncode == 255 and
                       proc.stderr == b"rsexp-baseline: failed to write the results.\n",
                       (proc.returncode, proc.stderr))
        # Standard output appended to the series, by its name or a link to it.
        os.symlink("s.txt", os.path.join(d, "link.txt"))
        before = open(os.path.join(d, "s.txt")).read()
        for name in ["s.txt", "link.txt"]:
            with open(os.path.join(d, name), "a") as series:
                proc = subprocess.run(self.tool.command(["--count", "10", "s.txt"]), cwd=d,
                                      stdin=subprocess.DEVNULL, stdout=series,
                                      stderr=subprocess.PIPE, timeout=60)
            self.check(f">> {name}: refused, the series untouched",
                       proc.returncode == 255 and proc.stderr == b"Filenames must be distinct.\n"
                       and open(os.path.join(d, "s.txt")).read() == before,
                       (proc.returncode, proc.stderr))

    def curves(self, d):
        """The curves file: its comment lines, then one row per window length
        at the report's log10 n, in the platform's line ends; a band only
        from 19 copies and more."""
        write_series(os.path.join(d, "s.txt"), ar1(300, 0.5, 4))
        self.rsexp.run(["s.txt", "report.txt"], d)
        with open(os.path.join(d, "report.txt")) as f:
            report = [line.split() for line in f.read().splitlines()[3:301]]
        cases = [
            (["--count", "20"], r"# rsexp-baseline: 20 shuffled copies, blocks of 1, seed 0", True),
            (["--short-memory", "--count", "20", "--seed", "5"],
             r"# rsexp-baseline: 20 copies from the fitted AR\((\d+)\) model, seed 5", True),
            (["--count", "10", "--block", "3"],
             r"# rsexp-baseline: 10 shuffled copies, blocks of 3, seed 0", False),
        ]
        for args, header, band in cases:
            name = " ".join(args)
            status, out, _ = self.tool.run(args + ["--curves", "band.txt", "s.txt"], d)
            with open(os.path.join(d, "band.txt"), newline="") as f:
                text = f.read()
            lines = text.replace("\r\n", "\n").splitlines()
            rows = [line.split() for line in lines if not line.startswith("#")]
            m = re.fullmatch(header, lines[0])
            self.check(f"curves, {name}: written, with the text on standard output, and a "
                       "first line that names the copies",
                       status == 0 and out.startswith("Number of data points: 300\n") and m and
                       (not m.groups() or int(m.group(1)) == figures(out).get("order")) and
                       lines[1].startswith("# ") and not lines[2].startswith("#"),
                       (out, lines[:3]))
            self.check(f"curves, {name}: the platform's line ends",
                       ("\r\n" in text) == self.windows and text.count("\n") == len(lines))
            self.check(f"curves, {name}: one row per length, at the report's log10 n",
                       len(rows) == 298 and [r[0] for r in rows] == [r[0] for r in report],
                       (len(rows), rows[:2], report[:2]))
            if band:
                self.check(f"curves, {name}: low <= mean <= high at every length",
                           all(float(r[2]) <= float(r[1]) <= float(r[3]) for r in rows), rows[:3])
            else:
                self.check(f"curves, {name}: the mean, and no band (nan) from 10 copies",
                           all(math.isfinite(float(r[1])) and r[2] == r[3] == "nan"
                               for r in rows), rows[:3])

    def verdicts(self, d):
        """Memory found where there is some, and in the right blocks, by the
        slope and by the whole curve."""
        cases = [
            ("fGn H = 0.8", fgn(1000, 0.8, 5), [], "higher", "leaves"),
            ("AR(1) 0.8, values shuffled", ar1(1500, 0.8, 1), [], "higher", "leaves"),
            ("AR(1) 0.8, blocks of 50", ar1(1500, 0.8, 1), ["--block", "50"], "within", "stays"),
            ("white noise", noise(1000, 3), [], "within", "stays"),
        ]
        for name, values, args, slope, curve in cases:
            write_series(os.path.join(d, "s.txt"), values)
            status, out, _ = self.tool.run(args + ["s.txt"], d)
            f = figures(out)
            self.check(f"{name}: H {slope}, the curve {curve}",
                       status == 0 and (f.get("slope"), f.get("curve")) == (slope, curve), out)

    def whole_curve(self, d):
        """The whole-curve test flags short memory that a shuffle destroys and
        not white noise; and the band in the curves file shows its verdict:
        the series' curve (rsexp's report) is outside the band at some
        length exactly when the verdict says it leaves it, at the number of
        lengths it gives. The figures have six digits, so the lengths where
        the curve is within 1e-5 of an edge are not judged."""
        cases = [
            ("AR(1) 0.8, N = 2000", ar1(2000, 0.8, 1), [], True),
            ("white noise, N = 2000", noise(2000, 3), [], False),
            ("the Nile", None, [], True),
            ("AR(1) 0.5, N = 600, blocks of 20", ar1(600, 0.5, 8), ["--block", "20"], None),
        ]
        for name, values, args, flagged in cases:
            if values is None:
                with open(nile_path()) as f, open(os.path.join(d, "s.txt"), "w") as g:
                    g.write(f.read())
            else:
                write_series(os.path.join(d, "s.txt"), values)
            status, out, _ = self.tool.run(args + ["--curves", "band.txt", "s.txt"], d)
            f = figures(out)
            if flagged is not None:
                self.check(f"{name}: whole-curve p {'<=' if flagged else '>'} 0.05, the curve "
                           f"{'leaves' if flagged else 'stays within'} the band",
                           status == 0 and "curve p" in f and
                           (f["curve p"] <= LEVEL) == flagged and
                           f.get("curve") == ("leaves" if flagged else "stays"), out)
            self.rsexp.run(["s.txt", "report.txt"], d)
            report = read_rows(os.path.join(d, "report.txt"))
            band = read_rows(os.path.join(d, "band.txt"))
            outside = near = 0
            for (_, y), (_, _, low, high) in zip(report, band):
                if not math.isfinite(low + high):
                    continue
                if min(abs(y - low), abs(y - high)) <= 1e-5:
                    near += 1
                elif not low <= y <= high:
                    outside += 1
            # The parser has checked that the verdict leaves exactly when it
            # gives lengths outside.
            leaves = f.get("curve") == "leaves"
            said = f.get("outside", 0)
            self.check(f"{name}: the curve outside the file's band at {outside} lengths "
                       f"({near} too near an edge to tell), the verdict says "
                       f"{'leaves at ' + str(said) if leaves else f.get('curve')}",
                       len(report) == len(band) == f.get("N", 0) - 2 and
                       outside <= said <= outside + near,
                       (len(report), len(band), out))

    def short_memory(self, d):
        """Copies from a fitted AR model: they can explain short memory, not
        strong long memory."""
        # AR(1): a model of low order found, and its flags about as rare as
        # the level says (at most 2 of 10 where 0.5 are expected).
        flagged, models = 0, []
        for seed in range(1, 11):
            write_series(os.path.join(d, "s.txt"), ar1(2000, 0.8, seed))
            status, out, _ = self.tool.run(["--short-memory", "s.txt"], d)
            f = figures(out)
            models.append((f.get("order"), f.get("phi", [None])[:1], f.get("p")))
            if not (status == 0 and f.get("max order") == 33 and f.get("order", 99) <= 12 and
                    0.7 <= (f.get("phi") or [0])[0] <= 0.9 and "p" in f):
                self.check(f"AR(1) 0.8, seed {seed}: a model of low order, its first "
                           "coefficient near 0.8, up to the order 33", False, out)
            flagged += f.get("p", 0) <= LEVEL
        self.check(f"AR(1) 0.8, N = 2000: within reach of the AR copies, but for {flagged} "
                   "of 10 series", flagged <= 2, models)
        # Long memory with H = 0.9, here far beyond the copies of every seed.
        write_series(os.path.join(d, "s.txt"), fgn(2000, 0.9, 1))
        for seed in [0, 1]:
            status, out, _ = self.tool.run(["--short-memory", "--seed", seed, "s.txt"], d)
            f = figures(out)
            self.check(f"fGn H = 0.9, N = 2000, seed {seed}: not explained by the AR copies",
                       status == 0 and f.get("p", 1) <= LEVEL and f.get("slope") == "higher",
                       out)
        self.check("--short-memory: H, the model, the copies and the slope test, nothing else",
                   f["kinds"] == ["N", "H", "model", "model copies", "mean", "sd", "2.5%",
                                  "97.5%", "reach", "p", "slope verdict"], f["kinds"])
        # The highest order tried: min(10 log10 N, N / 4).
        for n, most in [(40, 10), (1000, 30)]:
            write_series(os.path.join(d, "s.txt"), noise(n, 2))
            _, out, _ = self.tool.run(["--short-memory", "--count", "10", "s.txt"], d)
            self.check(f"N = {n}: orders tried up to {most}",
                       figures(out).get("max order") == most, out)

    def interval(self, d):
        """--interval: H, the calibrated H and its 95 % interval, no copies;
        the same lines as the run with copies begins with."""
        def within(value):
            return lambda f: f["low"] <= value <= f["high"]

        step = [(i >= 100) + 0.001 * x for i, x in enumerate(noise(200, 4))]
        zigzag = [(-1) ** i + 0.01 * x for i, x in enumerate(noise(500, 5))]
        cases = [
            ("the Nile", None,
             lambda f: f["H"] == 0.900459 and within(0.9)(f) and 0.5 < f["low"]),
            ("white noise, N = 1000", noise(1000, 3), within(0.5)),
            # Far beyond the grid: every end on the same side.
            ("a change of level", step, lambda f: f["calibrated"] == f["high"] == math.inf),
            ("a zigzag", zigzag, lambda f: f["calibrated"] == f["low"] == -math.inf),
        ]
        for name, values, sensible in cases:
            if values is None:
                with open(nile_path()) as f, open(os.path.join(d, "s.txt"), "w") as g:
                    g.write(f.read())
            else:
                write_series(os.path.join(d, "s.txt"), values)
            status, out, err = self.tool.run(["--interval", "s.txt"], d)
            f = figures(out)
            kinds = [k for k in f["kinds"] if k != "table stops"]
            self.check(f"{name}: H, the calibrated H, the interval and the note, no copies",
                       status == 0 and err == "" and
                       kinds == ["N", "H", "calibrated", "interval", "note"], out)
            # (The parser has checked that it agrees with itself.)
            try:
                good = sensible(f)
            except (KeyError, TypeError):
                good = False
            self.check(f"{name}: an interval that brackets what it should", good, out)
            _, full, _ = self.tool.run(["--count", "10", "s.txt"], d)
            self.check(f"{name}: the same lines at the head of the run with copies",
                       full.startswith(out), (out, full))

    def exact(self, d):
        """--exact: the calibration simulated at the series' own N, in the same
        format, the same for the same seed; below the table's shortest N
        (more than 20) it is simulated anyway."""
        write_series(os.path.join(d, "s.txt"), noise(100, 11))
        args = ["--exact", "--interval", "--seed", "5", "s.txt"]
        one, two = self.tool.run(args, d), self.tool.run(args, d)
        f = figures(one[1])
        self.check("--exact, N = 100: the format of the table's, the note says simulated, "
                   "400 series at each H",
                   one[0] == 0 and f["kinds"] == ["N", "H", "calibrated", "interval", "note"]
                   and f.get("calibration") == "simulated" and f.get("series per H") == 400 and
                   f.get("calibrated at") == 100, one)
        self.check("--exact: white noise in its interval", not f["wrong"] and
                   f["low"] <= 0.5 <= f["high"], one[1])
        self.check("--exact: the same text for the same seed", one == two, (one, two))
        other = self.tool.run(["--exact", "--interval", "--seed", "6", "s.txt"], d)[1]
        self.check("--exact: another seed, the same H and another calibration",
                   other.splitlines()[:2] == one[1].splitlines()[:2] and
                   other.splitlines()[2:4] != one[1].splitlines()[2:4], (one[1], other))
        status, out, _ = self.tool.run(["--exact", "--count", "20", "s.txt"], d)
        f = figures(out)
        self.check("--exact --count 20: 20 series at each H, then the 20 shuffled copies",
                   status == 0 and f.get("series per H") == 20 and f.get("copies") == 20 and
                   "curve p" in f, out)
        write_series(os.path.join(d, "s.txt"), noise(20, 12))
        status, out, _ = self.tool.run(["--interval", "s.txt"], d)
        f = figures(out)
        self.check("N = 20, without --exact: simulated at N = 20",
                   status == 0 and f.get("calibration") == "simulated" and
                   f.get("calibrated at") == 20, out)

    def ties(self, d):
        """A constant series with one spike: every order gives the same R/S,
        so every copy ties with the series whatever rounding says, for its H
        and for its whole curve."""
        cases = [(300, 0.0, 0), (1000, 0.0, 0), (1000, 1000.1, 7), (50, 5.0, 25)]
        for n, base, at in cases:
            values = [base] * n
            values[at] = base + 1.3
            write_series(os.path.join(d, "s.txt"), values)
            status, out, _ = self.tool.run(["--count", "50", "s.txt"], d)
            f = figures(out)
            self.check(f"N = {n}, {base} with a spike at {at}: every copy ties, p = 1",
                       status == 0 and f.get("reach") == 50 and f.get("p") == 1.0 and
                       "Most copies tie with the series' H: its order hardly changes the curve."
                       in f["kinds"] and f.get("slope") == "within", out)
            self.check(f"N = {n}, {base} with a spike at {at}: the whole curve is not flagged "
                       "for its rounding", f.get("curve") == "stays", out)
        # Where the order matters, no copy ties and nothing is said of ties.
        write_series(os.path.join(d, "s.txt"), ar1(500, 0.5, 3))
        _, out, _ = self.tool.run(["s.txt"], d)
        self.check("AR(1): no line on ties", "tie" not in out and "H = " in out, out)

    def honest_p(self, d):
        """Over white-noise series, p <= 0.05 comes out for about 5 % of them,
        for the slope and for the whole curve."""
        flagged = curve_flagged = 0
        for i in range(200):
            write_series(os.path.join(d, "s.txt"), noise(200, 1000 + i))
            _, out, _ = self.tool.run(["--seed", i, "s.txt"], d)
            f = figures(out)
            flagged += f.get("p", math.nan) <= LEVEL
            curve_flagged += f.get("curve p", math.nan) <= LEVEL
        # Binomial(200, 0.05): mean 10, sd 3.1; 3 .. 19 holds 99.6 % of it.
        self.check(f"white noise: p <= 0.05 for {flagged} of 200 series", 3 <= flagged <= 19)
        self.check(f"white noise: whole-curve p <= 0.05 for {curve_flagged} of 200 series",
                   3 <= curve_flagged <= 19)

    def threads(self, d):
        cases = [
            (ar1(2000, 0.3, 9), ["--count", "12", "--block", "7", "--seed", "99"]),
            (ar1(2000, 0.3, 9), ["--short-memory", "--count", "12", "--seed", "99"]),
            (noise(150, 10), ["--exact", "--count", "30", "--seed", "4"]),
        ]
        for values, args in cases:
            write_series(os.path.join(d, "s.txt"), values)
            one = self.tool.run(args + ["s.txt"], d, prefix=["taskset", "-c", "0"])
            every = self.tool.run(args + ["s.txt"], d)
            self.check(f"{' '.join(args)}: the same text on one processor as on all",
                       one == every and one[0] == 0, (one, every))

    def same_as_native(self, d):
        cases = [
            (ar1(500, 0.6, 2), ["--count", "30", "--block", "5", "--seed", "12345678901234"]),
            (noise(97, 8), ["--count", "10", "--block", "24"]),
            (ar1(300, 0.5, 2), ["--short-memory", "--count", "20", "--seed", "3"]),
            (noise(80, 9), ["--exact", "--interval", "--count", "20"]),
        ]
        for i, (values, args) in enumerate(cases):
            write_series(os.path.join(d, "s.txt"), values)
            mine = self.tool.run(args + ["s.txt"], d)
            theirs = self.native.run(args + ["s.txt"], d)
            self.check(f"case {i}: the same text as on Linux", mine == theirs, (mine, theirs))
        mine, theirs = self.tool.run([nile_path()], d), self.native.run([nile_path()], d)
        self.check("nile: the same text as on Linux", mine == theirs, (mine, theirs))

    def stop_run(self, d, args, sig):
        """Starts a long run with `args`, sends `sig` after a second; the
        status, standard output and error, and the seconds it took to stop."""
        proc = subprocess.Popen(self.tool.command(args + ["s.txt"]), cwd=d,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        time.sleep(1.0)
        proc.send_signal(sig)
        start = time.monotonic()
        out, err = proc.communicate(timeout=60)
        return proc.returncode, out, err, time.monotonic() - start

    def interrupt(self, d):
        """Ctrl-C, a hang-up or a request to terminate: the work stops soon,
        with 128 + the signal; whatever the curves name is, it is left as it
        was, and no temporary is left beside it."""
        # The calibration simulated at N: stopped as soon as the copies are.
        write_series(os.path.join(d, "s.txt"), noise(3000, 6))
        status, out, err, took = self.stop_run(d, ["--exact", "--interval"], signal.SIGINT)
        self.check(f"Ctrl-C while calibrating: stopped after {took:.2f} s with status 130",
                   status == 130 and err == b"Stopped.\n" and out == b"" and took < 2,
                   (status, out, err))
        write_series(os.path.join(d, "s.txt"), noise(20000, 6))
        status, out, err, took = self.stop_run(d, ["--curves", "band.txt"], signal.SIGINT)
        self.check(f"Ctrl-C: stopped after {took:.2f} s with status 130, no curves file",
                   status == 130 and err == b"Stopped.\n" and out == b"" and took < 2
                   and sorted(os.listdir(d)) == ["s.txt"], (status, out, err, os.listdir(d)))

        def make_file():
            with open(os.path.join(d, "old.txt"), "w") as f:
                f.write("the previous curves\n")

        def make_link():
            make_file()
            os.symlink("old.txt", os.path.join(d, "link.txt"))

        def make_fifo():
            os.mkfifo(os.path.join(d, "fifo"))
            # The run opens a FIFO for writing only once someone reads it.
            read = threading.Thread(target=lambda: open(os.path.join(d, "fifo"), "rb").read(),
                                    daemon=True)
            read.start()

        def make_device():
            # A null device of its own, in this folder: never the system's.
            os.mknod(os.path.join(d, "null"), stat.S_IFCHR | 0o666, os.makedev(1, 3))
            open(os.path.join(d, "null"), "w").close()

        def kept(name, kind):
            try:
                mode = os.lstat(os.path.join(d, name)).st_mode
            except FileNotFoundError:
                return False
            return {"file": stat.S_ISREG, "link": stat.S_ISLNK, "fifo": stat.S_ISFIFO,
                    "device": stat.S_ISCHR}[kind](mode)

        def previous():
            try:
                with open(os.path.join(d, "old.txt")) as f:
                    return f.read() == "the previous curves\n"
            except FileNotFoundError:
                return False

        cases = [
            ("an existing file", make_file, "old.txt", signal.SIGINT,
             lambda: kept("old.txt", "file") and previous()),
            ("a link to a file", make_link, "link.txt", signal.SIGTERM,
             lambda: kept("link.txt", "link") and os.readlink(os.path.join(d, "link.txt")) ==
             "old.txt" and kept("old.txt", "file") and previous()),
            ("a FIFO", make_fifo, "fifo", signal.SIGHUP, lambda: kept("fifo", "fifo")),
            ("a character device", make_device, "null", signal.SIGINT,
             lambda: kept("null", "device")),
        ]
        for name, make, curves, sig, intact in cases:
            for entry in os.listdir(d):
                if entry != "s.txt":
                    os.remove(os.path.join(d, entry))
            try:
                make()
            except (PermissionError, OSError) as e:
                print(f"skip  curves on {name}: {e}")
                continue
            made = sorted(os.listdir(d))
            status, out, err, took = self.stop_run(d, ["--curves", curves], sig)
            self.check(f"{signal.Signals(sig).name} with the curves on {name}: status "
                       f"{128 + sig}, left as it was, nothing else left",
                       status == 128 + sig and err == b"Stopped.\n" and out == b"" and
                       took < 2 and intact() and sorted(os.listdir(d)) == made,
                       (status, out, err, made, os.listdir(d)))

    def replace(self, d):
        """The curves replace a file only once complete: a failed run leaves
        the previous file whole; a link stays a link to the file replaced."""
        write_series(os.path.join(d, "s.txt"), ar1(200, 0.5, 4))
        with open(os.path.join(d, "old.txt"), "w") as f:
            f.write("the previous curves\n")
        os.chmod(os.path.join(d, "old.txt"), 0o640)
        os.symlink("old.txt", os.path.join(d, "link.txt"))
        # The text cannot be written, so the run fails after the work.
        with open("/dev/full", "w") as full:
            proc = subprocess.run(self.tool.command(["--count", "10", "--curves", "link.txt",
                                                     "s.txt"]), cwd=d, stdin=subprocess.DEVNULL,
                                  stdout=full, stderr=subprocess.PIPE, timeout=60)
        with open(os.path.join(d, "old.txt")) as f:
            text = f.read()
        self.check("a failed run: the previous curves whole, no temporary left",
                   proc.returncode == 255 and text == "the previous curves\n" and
                   sorted(os.listdir(d)) == ["link.txt", "old.txt", "s.txt"],
                   (proc.returncode, proc.stderr, text, os.listdir(d)))
        status, _, err = self.tool.run(["--count", "10", "--curves", "link.txt", "s.txt"], d)
        with open(os.path.join(d, "old.txt")) as f:
            text = f.read()
        self.check("a complete run: the link kept, the file it names replaced, its mode kept",
                   status == 0 and err == "" and os.path.islink(os.path.join(d, "link.txt")) and
                   text.startswith("# rsexp-baseline: 10 shuffled copies") and
                   len(text.splitlines()) == 200 and
                   stat.S_IMODE(os.stat(os.path.join(d, "old.txt")).st_mode) == 0o640 and
                   sorted(os.listdir(d)) == ["link.txt", "old.txt", "s.txt"],
                   (status, err, text[:100], os.listdir(d)))
        # A device is written to, never replaced.
        status, _, err = self.tool.run(["--count", "10", "--curves", "/dev/full", "s.txt"], d)
        self.check("curves on /dev/full: a write failure, the device kept",
                   status == 255 and err == "Failed to write output file.\n" and
                   stat.S_ISCHR(os.stat("/dev/full").st_mode), (status, err))

    def windows_drafts(self, d):
        """Windows: the curves replace a file only once complete, a device is
        written to, a file that cannot be replaced is refused before the work,
        and a run killed outright leaves no temporary (its handle held the
        mark to delete it)."""
        write_series(os.path.join(d, "s.txt"), ar1(200, 0.5, 4))
        old = os.path.join(d, "old.txt")

        def previous(name="old.txt"):
            with open(os.path.join(d, name)) as f:
                return f.read() == "the previous curves\n"

        with open(old, "w") as f:
            f.write("the previous curves\n")
        with open("/dev/full", "w") as full:
            proc = subprocess.run(self.tool.command(["--count", "10", "--curves", "old.txt",
                                                     "s.txt"]), cwd=d, stdin=subprocess.DEVNULL,
                                  stdout=full, stderr=subprocess.PIPE, timeout=300)
        self.check("Windows, a failed run: the previous curves whole, no temporary left",
                   proc.returncode == 255 and previous() and
                   sorted(os.listdir(d)) == ["old.txt", "s.txt"],
                   (proc.returncode, proc.stderr, os.listdir(d)))
        status, _, err = self.tool.run(["--count", "10", "--curves", "old.txt", "s.txt"], d)
        with open(old, newline="") as f:
            text = f.read()
        self.check("Windows, a complete run: the file replaced, no temporary left",
                   status == 0 and err == "" and
                   text.startswith("# rsexp-baseline: 10 shuffled copies") and
                   text.count("\r\n") == 200 and sorted(os.listdir(d)) == ["old.txt", "s.txt"],
                   (status, err, text[:100], os.listdir(d)))
        for name in ["NUL", "\\\\.\\NUL"]:
            status, _, err = self.tool.run(["--count", "10", "--curves", name, "s.txt"], d)
            self.check(f"Windows, curves on {name}: written to the device, nothing made",
                       status == 0 and err == "" and sorted(os.listdir(d)) == ["old.txt", "s.txt"],
                       (status, err, os.listdir(d)))
        with open(os.path.join(d, "ro.txt"), "w") as f:
            f.write("the previous curves\n")
        os.chmod(os.path.join(d, "ro.txt"), 0o444)
        status, _, err = self.tool.run(["--count", "10", "--curves", "ro.txt", "s.txt"], d)
        self.check("Windows, curves on a read-only file: refused at the start, the file kept",
                   status == 255 and err == "Failed to open output file.\n" and
                   previous("ro.txt") and sorted(os.listdir(d)) == ["old.txt", "ro.txt", "s.txt"],
                   (status, err, os.listdir(d)))
        os.remove(os.path.join(d, "ro.txt"))

        # Killed while its temporary is there: Windows closes the process's
        # handles, which removes the file marked for deletion, and nothing else.
        write_series(os.path.join(d, "s.txt"), noise(20000, 6))
        with open(old, "w") as f:
            f.write("the previous curves\n")
        # 5,000 copies of 20,000 values: long enough to be killed mid-run, and
        # their curves within the budget that --curves needs (1 GiB).
        proc = subprocess.Popen(self.tool.command(["--count", "5000", "--curves", "old.txt",
                                                   "s.txt"]), cwd=d, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 120
        made = []
        while not made and proc.poll() is None and time.monotonic() < deadline:
            time.sleep(0.2)
            made = [e for e in os.listdir(d) if e.startswith("old.txt.")]
        proc.kill()
        proc.wait(timeout=60)
        deadline = time.monotonic() + 30
        while sorted(os.listdir(d)) != ["old.txt", "s.txt"] and time.monotonic() < deadline:
            time.sleep(0.2)
        self.check("Windows, a killed run: its temporary gone, the file kept",
                   made != [] and previous() and sorted(os.listdir(d)) == ["old.txt", "s.txt"],
                   (made, os.listdir(d)))

    def progress(self, d):
        """A line that updates itself on a terminal, while the copies are made
        and while the calibration is simulated, and nothing elsewhere."""
        import pty
        cases = [("copies", noise(3000, 7), []),
                 ("the calibration", noise(300, 7), ["--exact", "--interval"])]
        for name, values, args in cases:
            write_series(os.path.join(d, "s.txt"), values)
            master, slave = pty.openpty()
            began = time.monotonic()
            proc = subprocess.Popen(self.tool.command(args + ["s.txt"]), cwd=d,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=slave)
            os.close(slave)
            seen = b""
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                seen += chunk
            out, _ = proc.communicate(timeout=300)
            took = time.monotonic() - began
            os.close(master)
            self.watch(out.decode(), args)
            updates = re.findall(rb"\rrsexp-baseline: +\d+ % \(\d+ copies done\)"
                                 rb"(?:, about (?:\d+ s|\d+ min|\d+ h \d\d min) left)? *", seen)
            # The time left shows once the pace can be told, after two seconds.
            self.check(f"terminal, {name}: the time left shown in a run of {took:.1f} s",
                       took < 4 or any(u.rstrip().endswith(b" left") for u in updates), seen[-200:])
            self.check(f"terminal, {name}: {len(updates)} progress updates, cleared at the end",
                       proc.returncode == 0 and len(updates) >= 2 and seen.endswith(b"\r")
                       and b"\n" not in seen and
                       out.startswith(f"Number of data points: {len(values)}\n".encode()),
                       seen[-200:])
        status, _, err = self.tool.run(["s.txt"], d)
        self.check("not a terminal: no progress", status == 0 and err == "", err)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tool")
    ap.add_argument("rsexp")
    ap.add_argument("--runner", default="")
    ap.add_argument("--windows", action="store_true")
    ap.add_argument("--same-as", default="")
    ap.add_argument("--only", default="")
    a = ap.parse_args()
    s = Suite(a.tool, a.rsexp, a.runner, a.windows, a.same_as)
    groups = [s.nile, s.constant, s.read_failures, s.option_errors, s.curves, s.interval,
              s.exact]
    if s.native:
        groups.append(s.same_as_native)
    if not a.runner:
        groups += [s.console, s.ties, s.verdicts, s.whole_curve, s.short_memory, s.honest_p,
                   s.threads, s.interrupt, s.replace, s.progress]
    if a.runner and a.windows:
        groups.append(s.windows_drafts)
    if a.only:
        groups = [getattr(s, name) for name in a.only.split(",")]
    for group in groups:
        with tempfile.TemporaryDirectory() as d:
            group(d)
    print(f"{'ok    ' if s.watched else 'note  '}{s.watched} texts read by the figure parser")
    if s.failures:
        print(f"{s.failures} failed")
        return 1
    print("all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
