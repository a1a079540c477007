#!/usr/bin/env python3
"""End-to-end tests of rsexp-baseline, each in a fresh temporary directory.

Usage: test.py BASELINE RSEXP [--runner CMD] [--windows] [--same-as LINUX_BASELINE]
               [--only GROUP,...]

RSEXP is the program whose messages and H the tool must repeat. --runner and
--windows are as for tests/e2e.py (Wine); --same-as names a build of the tool
for this machine whose text the tested one must give too, line ends aside.
--only runs the groups named (the methods of Suite), for a slow runner.
The series are made here from fixed seeds, with the standard library only.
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

USAGE = "Usage: rsexp-baseline [--count K] [--block B] [--seed S] [--curves FILE] SERIES"


class Tool:
    def __init__(self, path, runner=""):
        self.path = os.path.abspath(path)
        self.runner = shlex.split(runner) if runner else []

    def command(self, args):
        return self.runner + [self.path] + [str(a) for a in args]

    def run(self, args, cwd, prefix=()):
        proc = subprocess.run(list(prefix) + self.command(args), cwd=cwd,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=900)
        return (proc.returncode, proc.stdout.decode().replace("\r\n", "\n"),
                proc.stderr.decode().replace("\r\n", "\n"))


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


def figures(text):
    """The text's figures by name."""
    out = {}
    for line in text.splitlines():
        m = re.match(r"(H|p|Mean H of the copies|Standard deviation|2\.5% point|97\.5% point)"
                     r" = (\S+)$", line)
        if m:
            out[m.group(1)] = float(m.group(2))
        m = re.match(r"Copies with H at or above the series' H: (\d+) of (\d+)$", line)
        if m:
            out["reach"], out["counted"] = int(m.group(1)), int(m.group(2))
    return out


class Suite:
    def __init__(self, tool, rsexp, runner, windows, same_as):
        self.tool = Tool(tool, runner)
        self.rsexp = Tool(rsexp, runner)
        self.windows = windows
        self.native = Tool(same_as) if same_as else None
        self.failures = 0

    def check(self, name, condition, detail=""):
        print(("ok    " if condition else "FAIL  ") + name)
        if not condition:
            self.failures += 1
            if detail:
                print("      " + str(detail).replace("\n", "\n      "))

    def nile(self, d):
        nile = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples",
                            "nile.txt")
        status, out, err = self.tool.run([nile], d)
        f = figures(out)
        self.check("nile: status 0 and nothing on standard error", status == 0 and err == "",
                   (status, err))
        self.check("nile: the program's H, above all 100 copies",
                   out.startswith("Number of data points: 100\nH = 0.900459\n"
                                  "Copies: 100, shuffled value by value, seed 0\n")
                   and f.get("reach") == 0 and f.get("counted") == 100
                   and out.count("p = 0.00990099\n") == 1, out)
        self.check("nile: memory is reported",
                   out.endswith("H is higher than the same values in random order give: "
                                "the series shows memory (persistence).\n"), out)
        self.check("nile: the copies' figures are in order",
                   f["2.5% point"] < f["Mean H of the copies"] < f["97.5% point"] < f["H"], f)

    def constant(self, d):
        """A series with no H: said, not compared."""
        write_series(os.path.join(d, "s.txt"), [5.0] * 8)
        status, out, _ = self.tool.run(["--count", "10", "s.txt"], d)
        self.check("constant series: H = nan, every copy left out, no comparison",
                   status == 0 and "H = nan\n" in out and
                   "Copies whose H is not a number, left out: 10\n" in out and
                   out.endswith("H is not a number, so it cannot be compared with the copies.\n"),
                   out)

    def read_failures(self, d):
        """The reader's failures give rsexp's messages and statuses."""
        write_series(os.path.join(d, "three.txt"), [1, 2, 3])
        open(os.path.join(d, "empty.txt"), "w").close()
        os.mkdir(os.path.join(d, "folder"))
        for name in ["missing.txt", "folder", "three.txt", "empty.txt"]:
            s1, out1, _ = self.rsexp.run([name, "report.txt"], d)
            s2, out2, err2 = self.tool.run([name], d)
            # rsexp's console ends with its pause under Windows.
            out1 = out1.split("Press any key")[0].rstrip(" ")
            self.check(f"{name}: rsexp's message and status", (s2, err2) == (s1, out1) and
                       out2 == "", ((s1, out1), (s2, out2, err2)))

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
        ]
        for args, why in cases:
            status, out, err = self.tool.run(args, d)
            self.check(f"refused: {' '.join(args) or '(nothing)'}",
                       status == 2 and out == "" and err.startswith("rsexp-baseline: " + why)
                       and err.endswith("\n" + USAGE + "\n"), (status, out, err))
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
        with open("/dev/full", "w") as full:
            proc = subprocess.run(self.tool.command(["--count", "10", "s.txt"]), cwd=d,
                                  stdin=subprocess.DEVNULL, stdout=full, stderr=subprocess.PIPE,
                                  timeout=60)
        self.check("standard output on a full disk: a message and status 255",
                   proc.returncode == 255 and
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
        write_series(os.path.join(d, "s.txt"), ar1(300, 0.5, 4))
        status, out, _ = self.tool.run(["--count", "20", "--curves", "band.txt", "s.txt"], d)
        self.rsexp.run(["s.txt", "report.txt"], d)
        with open(os.path.join(d, "report.txt")) as f:
            report = [line.split() for line in f.read().splitlines()[3:301]]
        with open(os.path.join(d, "band.txt"), newline="") as f:
            text = f.read()
        lines = text.replace("\r\n", "\n").splitlines()
        rows = [line.split() for line in lines if not line.startswith("#")]
        self.check("curves: written, with the text on standard output",
                   status == 0 and out.startswith("Number of data points: 300\n"), out)
        self.check("curves: the platform's line ends",
                   ("\r\n" in text) == self.windows and text.count("\n") == len(lines))
        self.check("curves: one row per length, at the report's log10 n",
                   len(rows) == 298 and [r[0] for r in rows] == [r[0] for r in report],
                   (len(rows), rows[:2], report[:2]))
        ordered = all(float(r[2]) <= float(r[1]) <= float(r[3]) for r in rows)
        # A persistent series lies above its shuffles at the long lengths.
        above = sum(float(p[1]) > float(r[3]) for p, r in zip(report[100:], rows[100:]))
        self.check("curves: low <= mean <= high; the series above the band at long lengths",
                   ordered and above > 150, above)

    def verdicts(self, d):
        """Memory found where there is some, and in the right blocks."""
        cases = [
            ("fGn H = 0.8", fgn(1000, 0.8, 5), [], "shows memory (persistence)"),
            ("AR(1) 0.8, values shuffled", ar1(1500, 0.8, 1), [], "shows memory (persistence)"),
            ("AR(1) 0.8, blocks of 50", ar1(1500, 0.8, 1), ["--block", "50"],
             "does not show memory longer than 50 values"),
            ("white noise", noise(1000, 3), [], "does not show memory"),
        ]
        for name, values, args, verdict in cases:
            write_series(os.path.join(d, "s.txt"), values)
            status, out, _ = self.tool.run(args + ["s.txt"], d)
            self.check(f"{name}: {verdict}", status == 0 and verdict in out.splitlines()[-1], out)

    def ties(self, d):
        """A constant series with one spike: every order gives the same R/S,
        so every copy ties with the series whatever rounding says."""
        cases = [(300, 0.0, 0), (1000, 0.0, 0), (1000, 1000.1, 7), (50, 5.0, 25)]
        for n, base, at in cases:
            values = [base] * n
            values[at] = base + 1.3
            write_series(os.path.join(d, "s.txt"), values)
            status, out, _ = self.tool.run(["--count", "50", "s.txt"], d)
            f = figures(out)
            self.check(f"N = {n}, {base} with a spike at {at}: every copy ties, p = 1",
                       status == 0 and f.get("reach") == 50 and f.get("p") == 1.0 and
                       "Most copies tie with the series' H: its order hardly changes the curve.\n"
                       in out and out.endswith("give: it does not show memory.\n"), out)
        # Where the order matters, no copy ties and nothing is said of ties.
        write_series(os.path.join(d, "s.txt"), ar1(500, 0.5, 3))
        _, out, _ = self.tool.run(["s.txt"], d)
        self.check("AR(1): no line on ties", "tie" not in out and "H = " in out, out)

    def honest_p(self, d):
        """Over white-noise series, p <= 0.05 comes out for about 5 % of them."""
        flagged = 0
        for i in range(200):
            write_series(os.path.join(d, "s.txt"), noise(200, 1000 + i))
            _, out, _ = self.tool.run(["--seed", i, "s.txt"], d)
            flagged += figures(out)["p"] <= 0.05
        # Binomial(200, 0.05): mean 10, sd 3.1; 3 .. 19 holds 99.6 % of it.
        self.check(f"white noise: p <= 0.05 for {flagged} of 200 series", 3 <= flagged <= 19)

    def threads(self, d):
        write_series(os.path.join(d, "s.txt"), ar1(2000, 0.3, 9))
        args = ["--count", "12", "--block", "7", "--seed", "99", "s.txt"]
        one = self.tool.run(args, d, prefix=["taskset", "-c", "0"])
        every = self.tool.run(args, d)
        self.check("the same text on one processor as on all", one == every and one[0] == 0,
                   (one, every))

    def same_as_native(self, d):
        cases = [
            (ar1(500, 0.6, 2), ["--count", "30", "--block", "5", "--seed", "12345678901234"]),
            (noise(97, 8), ["--count", "10", "--block", "24"]),
        ]
        nile = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples",
                            "nile.txt")
        for i, (values, args) in enumerate(cases):
            write_series(os.path.join(d, "s.txt"), values)
            mine = self.tool.run(args + ["s.txt"], d)
            theirs = self.native.run(args + ["s.txt"], d)
            self.check(f"case {i}: the same text as on Linux", mine == theirs, (mine, theirs))
        mine, theirs = self.tool.run([nile], d), self.native.run([nile], d)
        self.check("nile: the same text as on Linux", mine == theirs, (mine, theirs))

    def stop_run(self, d, curves, sig):
        """Starts a long run writing its curves to `curves`, sends `sig` after
        a second; the status, standard output and error, and the seconds it
        took to stop."""
        proc = subprocess.Popen(self.tool.command(["--curves", curves, "s.txt"]), cwd=d,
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
        write_series(os.path.join(d, "s.txt"), noise(20000, 6))
        status, out, err, took = self.stop_run(d, "band.txt", signal.SIGINT)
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
            status, out, err, took = self.stop_run(d, curves, sig)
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
        proc = subprocess.Popen(self.tool.command(["--count", "1000000", "--curves", "old.txt",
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
        """A line that updates itself on a terminal, and nothing elsewhere."""
        import pty
        write_series(os.path.join(d, "s.txt"), noise(3000, 7))
        master, slave = pty.openpty()
        proc = subprocess.Popen(self.tool.command(["s.txt"]), cwd=d, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=slave)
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
        os.close(master)
        updates = re.findall(rb"\rrsexp-baseline: +\d+ % \(\d+ copies done\)", seen)
        self.check(f"terminal: {len(updates)} progress updates, cleared at the end",
                   proc.returncode == 0 and len(updates) >= 2 and seen.endswith(b"\r")
                   and b"\n" not in seen and out.startswith(b"Number of data points: 3000\n"),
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
    groups = [s.nile, s.constant, s.read_failures, s.option_errors, s.curves]
    if s.native:
        groups.append(s.same_as_native)
    if not a.runner:
        groups += [s.console, s.ties, s.verdicts, s.honest_p, s.threads, s.interrupt,
                   s.replace, s.progress]
    if a.runner and a.windows:
        groups.append(s.windows_drafts)
    if a.only:
        groups = [getattr(s, name) for name in a.only.split(",")]
    for group in groups:
        with tempfile.TemporaryDirectory() as d:
            group(d)
    if s.failures:
        print(f"{s.failures} failed")
        return 1
    print("all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
