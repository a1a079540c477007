#!/usr/bin/env python3
"""End-to-end tests of rsexp-rolling, each group in a fresh temporary directory.

Usage: test.py ROLLING RSEXP [--runner CMD] [--windows] [--same-as LINUX_ROLLING]
               [--only GROUP,...]

RSEXP is the program whose H, window by window, the tool must repeat and
whose messages it must give. --runner and --windows are as for tests/e2e.py
(Wine); --same-as names a build of the tool for this machine whose text the
tested one must give too, line ends aside. --only runs the groups named (the
methods of Suite), for a slow runner. The series are made here from fixed
seeds, with the standard library only.
"""
import argparse
import os
import random
import re
import resource
import shlex
import signal
import stat
import subprocess
import sys
import tempfile
import time

USAGE = "Usage: rsexp-rolling --window W [--step S] SERIES [OUT]"


class Tool:
    def __init__(self, path, runner=""):
        self.path = os.path.abspath(path)
        self.runner = shlex.split(runner) if runner else []

    def command(self, args):
        return self.runner + [self.path] + [str(a) for a in args]

    def run(self, args, cwd, **kwargs):
        proc = subprocess.run(self.command(args), cwd=cwd, stdin=subprocess.DEVNULL,
                              stdout=kwargs.pop("stdout", subprocess.PIPE),
                              stderr=subprocess.PIPE, timeout=900, **kwargs)
        out = (proc.stdout or b"").decode()
        return proc.returncode, out, proc.stderr.decode().replace("\r\n", "\n")


def write_series(path, values):
    with open(path, "w") as f:
        f.write("\n".join(repr(v) for v in values) + "\n")


def noise(n, seed):
    rng = random.Random(seed)
    return [rng.gauss(0, 1) for _ in range(n)]


def walk(n, seed):
    """A random walk: its windows' H lie near 1, and differ from window to window."""
    rng = random.Random(seed)
    x, out = 0.0, []
    for _ in range(n):
        x += rng.gauss(0, 1)
        out.append(x)
    return out


def nile_path():
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "nile.txt")


def rows(text):
    """The lines of the tool's output as (index, H text) pairs; None for a
    line that is not one."""
    out = []
    for line in text.splitlines():
        m = re.fullmatch(r"(\d+) (-?(?:nan|inf|[0-9][0-9.e+-]*))", line)
        out.append((int(m.group(1)), m.group(2)) if m else None)
    return out


class Suite:
    def __init__(self, tool, rsexp, runner, windows, same_as):
        self.tool = Tool(tool, runner)
        self.rsexp = Tool(rsexp, runner)
        self.runner = runner
        self.windows = windows
        self.native = Tool(same_as) if same_as else None
        self.failures = 0
        self.eol = "\r\n" if windows else "\n"

    def check(self, name, condition, detail=""):
        print(("ok    " if condition else "FAIL  ") + name)
        if not condition:
            self.failures += 1
            if detail:
                print("      " + str(detail).replace("\n", "\n      "))

    def lines(self, args, d):
        """A run that must succeed quietly: its (index, H) rows, or None."""
        status, out, err = self.tool.run(args, d)
        if status != 0 or err != "" or (out and not out.endswith(self.eol)):
            self.check(f"{' '.join(map(str, args))}: status 0, nothing on standard error, "
                       "the platform's line ends", False, (status, err, out[-100:]))
            return None
        return rows(out.replace("\r\n", "\n"))

    def rsexp_h(self, values, d):
        """The H that rsexp reports for these values (their text as given)."""
        with open(os.path.join(d, "w.txt"), "w") as f:
            f.write("\n".join(values) + "\n")
        self.rsexp.run(["w.txt", "r.txt"], d)
        with open(os.path.join(d, "r.txt")) as f:
            found = re.search(r"^H = (\S+)$", f.read(), re.M)
        return found.group(1) if found else None

    def nile(self, d):
        """Every window of 50 years of the Nile: rsexp's H for its values, to
        the digit. Under a runner, whose every start takes seconds, the first,
        a middle and the last."""
        with open(nile_path()) as f:
            values = f.read().split()
        got = self.lines(["--window", "50", nile_path()], d)
        self.check("nile, --window 50: 51 lines, numbered by their window's last value",
                   got is not None and [r and r[0] for r in got] == list(range(50, 101)), got)
        if not got or len(got) != 51:
            return
        which = [0, 25, 50] if self.runner else range(51)
        wrong = [(50 + k, got[k][1], self.rsexp_h(values[k:k + 50], d)) for k in which]
        wrong = [w for w in wrong if w[1] != w[2]]
        self.check(f"nile, --window 50: the H of rsexp for each of {len(which)} windows",
                   wrong == [], wrong)

    def steps(self, d):
        """A step keeps every S-th of the windows of step 1, the same text to
        the digit, whether the windows slide on (S < W/4) or each is computed
        afresh; a step past the end gives the first window only."""
        write_series(os.path.join(d, "walk.txt"), walk(300, 2))
        cases = [
            ("nile", nile_path(), 50, 10),
            ("nile", nile_path(), 50, 7),
            ("nile", nile_path(), 50, 12),   # slides: 4 * 12 < 50
            ("nile", nile_path(), 50, 13),   # afresh
            ("nile", nile_path(), 50, 51),   # the first window only
            ("nile", nile_path(), 100, 1),   # the whole series
            ("nile", nile_path(), 4, 3),
            ("a random walk", "walk.txt", 100, 24),
            ("a random walk", "walk.txt", 100, 30),
            ("a random walk", "walk.txt", 300, 2147483647),
        ]
        every = {}
        for name, series, window, step in cases:
            if (series, window) not in every:
                every[series, window] = self.lines(["--window", window, series], d)
            want = [r for r in every[series, window] or [] if (r[0] - window) % step == 0]
            got = self.lines(["--window", window, "--step", step, series], d)
            self.check(f"{name}, --window {window} --step {step}: the {len(want)} windows of "
                       "step 1 that start a multiple of the step in", got == want and want != [],
                       (got, want))
        nile = every[nile_path(), 100]
        self.check("nile, --window 100: the program's H of the whole series",
                   nile == [(100, "0.900459")], nile)

    def out(self, d):
        """OUT: the same lines as standard output, in the platform's line
        ends, replacing a file only once complete."""
        write_series(os.path.join(d, "s.txt"), walk(200, 3))
        status, text, _ = self.tool.run(["--window", "40", "--step", "3", "s.txt"], d)
        with open(os.path.join(d, "old.txt"), "w") as f:
            f.write("the previous lines\n")
        status, out, err = self.tool.run(["--window", "40", "--step", "3", "s.txt", "old.txt"], d)
        with open(os.path.join(d, "old.txt"), newline="") as f:
            written = f.read()
        self.check("OUT: the lines of standard output, nothing on standard output, "
                   "no temporary left",
                   status == 0 and out == "" and err == "" and written == text and
                   written.count(self.eol) == 54 and
                   sorted(os.listdir(d)) == ["old.txt", "s.txt"],
                   (status, out, err, written[:80], text[:80], os.listdir(d)))
        # A window longer than the series: refused before OUT is touched.
        with open(os.path.join(d, "old.txt"), "w") as f:
            f.write("the previous lines\n")
        status, out, err = self.tool.run(["--window", "201", "s.txt", "old.txt"], d)
        self.check("a window longer than the series: refused, OUT as it was",
                   status == 2 and open(os.path.join(d, "old.txt")).read() ==
                   "the previous lines\n" and sorted(os.listdir(d)) == ["old.txt", "s.txt"],
                   (status, err, os.listdir(d)))

    def replace(self, d):
        """A failed run leaves OUT whole and no temporary; a link stays a link
        to the file replaced; a device is written to and kept."""
        write_series(os.path.join(d, "s.txt"), walk(3000, 4))
        with open(os.path.join(d, "old.txt"), "w") as f:
            f.write("the previous lines\n")
        os.chmod(os.path.join(d, "old.txt"), 0o640)
        os.symlink("old.txt", os.path.join(d, "link.txt"))

        def small_files():
            # Writes past 4 KiB fail (the program ignores SIGXFSZ); the lines
            # of 2981 windows are some 30 KiB.
            resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))

        status, _, err = self.tool.run(["--window", "20", "s.txt", "link.txt"], d,
                                       preexec_fn=small_files)
        self.check("a write that fails: a message, status 255, the previous file whole, "
                   "no temporary left",
                   status == 255 and err == "Failed to write output file.\n" and
                   open(os.path.join(d, "old.txt")).read() == "the previous lines\n" and
                   sorted(os.listdir(d)) == ["link.txt", "old.txt", "s.txt"],
                   (status, err, os.listdir(d)))
        status, _, err = self.tool.run(["--window", "20", "s.txt", "link.txt"], d)
        with open(os.path.join(d, "old.txt")) as f:
            got = rows(f.read())
        self.check("a complete run: the link kept, the file it names replaced, its mode kept",
                   status == 0 and err == "" and os.path.islink(os.path.join(d, "link.txt")) and
                   [r and r[0] for r in got] == list(range(20, 3001)) and
                   stat.S_IMODE(os.stat(os.path.join(d, "old.txt")).st_mode) == 0o640 and
                   sorted(os.listdir(d)) == ["link.txt", "old.txt", "s.txt"],
                   (status, err, got[:2], os.listdir(d)))
        status, _, err = self.tool.run(["--window", "20", "s.txt", "/dev/full"], d)
        self.check("OUT on /dev/full: a write failure, the device kept",
                   status == 255 and err == "Failed to write output file.\n" and
                   stat.S_ISCHR(os.stat("/dev/full").st_mode), (status, err))
        with open("/dev/full", "w") as full:
            status, _, err = self.tool.run(["--window", "20", "s.txt"], d, stdout=full)
        self.check("standard output on /dev/full: a message and status 255",
                   status == 255 and err == "rsexp-rolling: failed to write the results.\n",
                   (status, err))

    def same_file(self, d):
        """OUT that is the series, by its name or a link, and standard output
        appended to the series: refused, the series untouched."""
        write_series(os.path.join(d, "s.txt"), noise(40, 1))
        before = open(os.path.join(d, "s.txt")).read()
        os.symlink("s.txt", os.path.join(d, "link.txt"))
        for out in ["s.txt", "link.txt", "./s.txt"]:
            status, _, err = self.tool.run(["--window", "10", "s.txt", out], d)
            self.check(f"OUT {out}, the series: refused, the series untouched",
                       status == 255 and err == "Filenames must be distinct.\n" and
                       open(os.path.join(d, "s.txt")).read() == before and
                       sorted(os.listdir(d)) == ["link.txt", "s.txt"], (status, err))
        for name in ["s.txt", "link.txt"]:
            with open(os.path.join(d, name), "a") as series:
                status, _, err = self.tool.run(["--window", "10", "s.txt"], d, stdout=series)
            self.check(f">> {name}: refused, the series untouched",
                       status == 255 and err == "Filenames must be distinct.\n" and
                       open(os.path.join(d, "s.txt")).read() == before, (status, err))

    def option_errors(self, d):
        write_series(os.path.join(d, "s.txt"), noise(40, 1))
        cases = [
            (["s.txt"], "no window length given (--window W)"),
            (["--window", "10"], "no series file given"),
            (["--window", "3", "s.txt"],
             "--window must be a whole number from 4 to the series' length, not 3"),
            (["--window=x", "s.txt"],
             "--window must be a whole number from 4 to the series' length, not x"),
            (["--window", "-5", "s.txt"],
             "--window must be a whole number from 4 to the series' length, not -5"),
            (["--window", "99999999999999999999", "s.txt"],
             "--window must be a whole number from 4 to the series' length, not 9999"),
            (["--window", "41", "s.txt"],
             "--window must be at most the length of the series, 40 values, not 41"),
            (["--window", "0" * 30 + "41", "s.txt"],
             "--window must be at most the length of the series, 40 values, not 41"),
            (["--window", "10", "--step", "0", "s.txt"],
             "--step must be a whole number from 1 to 2147483647, not 0"),
            (["--window", "10", "--step=2147483648", "s.txt"],
             "--step must be a whole number from 1 to 2147483647, not 2147483648"),
            (["--window", "10", "--step", "1.5", "s.txt"], "--step must be a whole number"),
            (["--window"], "--window needs a value"),
            (["--window", "10", "s.txt", "--step"], "--step needs a value"),
            (["--windows", "10", "s.txt"], "unknown option --windows"),
            (["-w", "10", "s.txt"], "unknown option -w"),
            (["--window", "10", "s.txt", "o.txt", "p.txt"],
             "one series file and one output file at most"),
        ]
        for args, why in cases:
            status, out, err = self.tool.run(args, d)
            self.check(f"refused: {' '.join(args)}",
                       status == 2 and out == "" and err.startswith("rsexp-rolling: " + why) and
                       err.endswith("\n" + USAGE + "\n") and err.count("\n") == 2,
                       (status, out, err))
        self.check("a refused run writes no OUT", sorted(os.listdir(d)) == ["s.txt"],
                   os.listdir(d))
        for flag in ["--help", "-h"]:
            status, out, err = self.tool.run(["--window", "10", flag, "s.txt"], d)
            out = out.replace("\r\n", "\n")
            self.check(f"{flag}: the usage and what the tool does on standard output, status 0",
                       status == 0 and err == "" and out.startswith(USAGE + "\n") and
                       "man rsexp-rolling" in out and "man docs/rsexp-rolling.1" in out,
                       (status, out, err))
        # The forms of an option's value, and a series whose name looks like
        # an option, after "--".
        want = self.lines(["--window", "10", "--step", "5", "s.txt"], d)
        got = self.lines(["--window=10", "--step=5", "s.txt"], d)
        self.check("--window=10 --step=5: the same lines", got == want and want, (got, want))
        os.rename(os.path.join(d, "s.txt"), os.path.join(d, "-s"))
        got = self.lines(["--step", "05", "--window", "010", "--", "-s"], d)
        self.check("leading zeros, and -- before a series named -s: the same lines",
                   got == want and want, (got, want))

    def read_failures(self, d):
        """The reader's failures give rsexp's messages and statuses."""
        write_series(os.path.join(d, "three.txt"), [1, 2, 3])
        open(os.path.join(d, "empty.txt"), "w").close()
        os.mkdir(os.path.join(d, "folder"))
        for name in ["missing.txt", "folder", "three.txt", "empty.txt"]:
            s1, out1, _ = self.rsexp.run([name, "report.txt"], d)
            # rsexp's console ends with its pause under Windows.
            out1 = out1.replace("\r\n", "\n").split("Press any key")[0].rstrip(" ")
            s2, out2, err2 = self.tool.run(["--window", "4", name, "out.txt"], d)
            self.check(f"{name}: rsexp's message and status, no OUT",
                       (s2, err2) == (s1, out1) and out2 == "" and
                       not os.path.exists(os.path.join(d, "out.txt")),
                       ((s1, out1), (s2, out2, err2)))

    def reading_stopped(self, d):
        """Where reading stopped short of the end: said on standard error;
        the windows are those of the values before it, and with none, the
        run fails."""
        values = [repr(v) for v in walk(60, 5)]
        with open(os.path.join(d, "clean.txt"), "w") as f:
            f.write("\n".join(values) + "\n")
        with open(os.path.join(d, "header.txt"), "w") as f:
            f.write("date,flow\n" + "\n".join(values) + "\n")
        with open(os.path.join(d, "footer.txt"), "w") as f:
            f.write("\n".join(values) + "\ntotal: 60\n")
        status, out, err = self.tool.run(["--window", "20", "header.txt", "out.txt"], d)
        self.check("a header line: where reading stopped, status 255, no OUT",
                   status == 255 and out == "" and err == "rsexp-rolling: header.txt: stopped at "
                   "line 1: \"date,flow\" is not a number (a header?)\n" and
                   not os.path.exists(os.path.join(d, "out.txt")), (status, out, err))
        status, out, err = self.tool.run(["--window", "20", "footer.txt"], d)
        _, clean, _ = self.tool.run(["--window", "20", "clean.txt"], d)
        self.check("a line after the values: where reading stopped, then the windows of the "
                   "60 values read",
                   status == 0 and out == clean and len(rows(out)) == 41 and
                   err == "rsexp-rolling: footer.txt: stopped at line 61: \"total: 60\" is not "
                   "a number; the 60 values before it were read\n", (status, err, out[:60]))

    def stop_run(self, d, args, sig):
        """Starts a long run with `args`, sends `sig` after a second; the
        status, standard output and error, and the seconds it took to stop."""
        proc = subprocess.Popen(self.tool.command(args), cwd=d, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(1.0)
        proc.send_signal(sig)
        start = time.monotonic()
        out, err = proc.communicate(timeout=60)
        return proc.returncode, out, err, time.monotonic() - start

    def interrupt(self, d):
        """Ctrl-C, a hang-up or a request to terminate: the work stops soon,
        with 128 + the signal, nothing on standard output, OUT as it was and
        no temporary beside it."""
        # Some 18,000 windows of 2,000 values: tens of seconds on two cores.
        write_series(os.path.join(d, "s.txt"), noise(20000, 6))
        cases = [(None, signal.SIGINT), ("new.txt", signal.SIGINT),
                 ("old.txt", signal.SIGINT), ("old.txt", signal.SIGTERM),
                 ("old.txt", signal.SIGHUP)]
        for out_name, sig in cases:
            with open(os.path.join(d, "old.txt"), "w") as f:
                f.write("the previous lines\n")
            args = ["--window", "2000", "s.txt"] + ([out_name] if out_name else [])
            status, out, err, took = self.stop_run(d, args, sig)
            self.check(f"{signal.Signals(sig).name}, OUT {out_name or '(standard output)'}: "
                       f"stopped after {took:.2f} s with status {128 + sig}, nothing left "
                       "behind",
                       status == 128 + sig and err == b"Stopped.\n" and out == b"" and
                       took < 2 and sorted(os.listdir(d)) == ["old.txt", "s.txt"] and
                       open(os.path.join(d, "old.txt")).read() == "the previous lines\n",
                       (status, out, err, os.listdir(d)))

    def progress(self, d):
        """A line that updates itself on a terminal, with the time left once
        the pace can be told, cleared at the end; nothing through a pipe."""
        import pty
        # Some 11,000 windows of 1,000 values: seconds on two cores.
        write_series(os.path.join(d, "s.txt"), noise(12000, 7))
        args = ["--window", "1000", "s.txt", "out.txt"]
        master, slave = pty.openpty()
        began = time.monotonic()
        proc = subprocess.Popen(self.tool.command(args), cwd=d, stdin=subprocess.DEVNULL,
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
        took = time.monotonic() - began
        os.close(master)
        updates = re.findall(rb"\rrsexp-rolling: +\d+ % \((\d+) windows done\)"
                             rb"(?:, about (?:\d+ s|\d+ min|\d+ h \d\d min) left)? *", seen)
        self.check(f"terminal: the time left shown in a run of {took:.1f} s",
                   took < 4 or re.search(rb" left *\r", seen), seen[-200:])
        self.check(f"terminal: {len(updates)} progress updates counting up to at most 11001 "
                   "windows, cleared at the end",
                   proc.returncode == 0 and out == b"" and len(updates) >= 2 and
                   [int(u) for u in updates] == sorted(int(u) for u in updates) and
                   int(updates[-1]) <= 11001 and seen.endswith(b"\r") and b"\n" not in seen,
                   seen[-200:])
        status, _, err = self.tool.run(args, d)
        self.check("not a terminal: no progress", status == 0 and err == "", err)

    def same_as_native(self, d):
        """The text of the build for this machine, line ends aside."""
        write_series(os.path.join(d, "s.txt"), walk(500, 8))
        for args in [["--window", "50", nile_path()], ["--window", "4", "--step", "3",
                                                       nile_path()],
                     ["--window", "120", "--step", "7", "s.txt"]]:
            mine = self.tool.run(args, d)
            theirs = self.native.run(args, d)
            mine = (mine[0], mine[1].replace("\r\n", "\n"), mine[2])
            self.check(f"{' '.join(args)}: the same text as on Linux",
                       mine == theirs and mine[1] != "", (mine[:2], theirs[:2]))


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
    groups = [s.nile, s.steps, s.out, s.option_errors, s.read_failures, s.reading_stopped]
    if s.native:
        groups.append(s.same_as_native)
    if not a.runner:
        groups += [s.replace, s.same_file, s.interrupt, s.progress]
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
