#!/usr/bin/env python3
"""End-to-end tests of the built program, each in a fresh temporary directory.

Usage: e2e.py PROGRAM [--runner CMD] [--windows]

--runner runs the program through another command (for example Wine);
--windows expects Windows behaviour: CR LF line breaks and the prompt of the
command interpreter's PAUSE.

Under Wine (64-bit build; WINEPREFIX in a scratch directory, WINEDEBUG=-all),
in a session that tests/wine_session.py started (ctest does both):
  e2e.py build-win64/rsexp.exe --runner /usr/lib/wine/wine64 --windows
"""
import argparse
import os
import re
import shlex
import subprocess
import sys
import tempfile

USAGE = "Usage: rsexp inputfilename (outputfilename)"
DISTINCT = "Filenames must be distinct."
NO_INPUT = "Failed to open input file."
NO_OUTPUT = "Failed to open output file."
NO_WRITE = "Failed to write output file."
SHORT = "The calculation requires at least 4 data points."

REPORT_1234 = ("Number of data points: 4\n\nLog(time) Log(R/S)\n0.477121 0.0880456\n"
               "0.60206 0.252575\n\nH = 1.31688\n\nTime taken: T seconds\n")


class Program:
    def __init__(self, path, runner, windows):
        self.path = os.path.abspath(path)
        self.runner = shlex.split(runner) if runner else []
        self.windows = windows
        self.prompts = {}

    def run(self, args, cwd, stdout=subprocess.PIPE, env=None):
        cmd = self.runner + [self.path] + list(args)
        proc = subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=stdout,
                              stderr=subprocess.PIPE, env=env, timeout=600)
        return proc.returncode, proc.stdout, proc.stderr

    def text(self, lines):
        """The bytes the program writes for these lines."""
        data = lines.encode()
        return data.replace(b"\n", b"\r\n") if self.windows else data

    def console(self, lines, env=None):
        """What the console shows for these lines, the pause included."""
        return self.text(lines) + (self.pause_bytes(env) if self.windows else b"")

    def pause_bytes(self, env=None):
        """What the command interpreter's PAUSE prints with no key to read:
        "Press any key to continue . . . " from Windows' cmd, "Press any key
        to continue... " from Wine's, translated with the user's language.
        So the interpreter itself is asked, once per environment."""
        key = None if env is None else tuple(sorted(env.items()))
        if key not in self.prompts:
            proc = subprocess.run(self.runner + ["cmd", "/c", "pause"], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env,
                                  timeout=600)
            self.prompts[key] = proc.stdout
        return self.prompts[key]


def mask_time(data):
    return re.sub(rb"Time taken: [0-9.e+-]+ seconds", b"Time taken: T seconds", data)


class Suite:
    def __init__(self, program):
        self.program = program
        self.failures = 0
        self.count = 0

    def check(self, name, condition, detail=""):
        self.count += 1
        if not condition:
            self.failures += 1
            print(f"FAIL {name} {detail}")

    def expect_run(self, name, args, files, status, console, created=(), absent=(), setup=None,
                   after=None, env=None):
        """Runs the program in a fresh directory holding `files` (`args` may be
        a function of that directory); checks the
        exit status, the console bytes (time masked), and which files exist."""
        with tempfile.TemporaryDirectory() as d:
            for fname, content in files.items():
                with open(os.path.join(d, fname), "wb") as f:
                    f.write(content.encode() if isinstance(content, str) else content)
            if setup:
                setup(d)
            before = {f: open(os.path.join(d, f), "rb").read() for f in files}
            code, out, err = self.program.run(args(d) if callable(args) else args, d, env=env)
            self.check(name + ": status", code == status, f"got {code}, want {status}")
            want = self.program.console(console, env)
            self.check(name + ": console", mask_time(out) == want,
                       f"\n got {mask_time(out)!r}\nwant {want!r}")
            self.check(name + ": nothing on the error stream", err == b"", repr(err))
            for fname in created:
                self.check(name + f": {fname} written", os.path.exists(os.path.join(d, fname)))
            for fname in absent:
                self.check(name + f": no {fname}", not os.path.exists(os.path.join(d, fname)))
            for fname, content in before.items():
                if fname not in created:
                    now = open(os.path.join(d, fname), "rb").read()
                    self.check(name + f": {fname} untouched", now == content)
            if after:
                after(d)

    def report(self, d, name):
        with open(os.path.join(d, name), "rb") as f:
            return mask_time(f.read())


def failure_table(s):
    p = s.program
    s.expect_run("no arguments", [], {}, 0, USAGE + "\n")
    s.expect_run("three arguments", ["a.txt", "b.txt", "c.txt"], {"a.txt": "1 2 3 4"}, 0,
                 USAGE + "\n", absent=["b.txt", "c.txt", "a.txt-rsexp"])
    s.expect_run("identical names, file missing", ["a.txt", "a.txt"], {}, 255, DISTINCT + "\n",
                 absent=["a.txt"])
    s.expect_run("identical names", ["a.txt", "a.txt"], {"a.txt": "1 2 3 4"}, 255, DISTINCT + "\n")
    s.expect_run("missing series file", ["none.txt"], {}, 255, NO_INPUT + "\n",
                 absent=["none.txt-rsexp"])
    s.expect_run("missing series file, named report", ["none.txt", "out.txt"], {}, 255,
                 NO_INPUT + "\n", absent=["out.txt"])
    for name, content, n in [("empty file", "", 0), ("blank file", " \n\t\n", 0),
                             ("no number first", "abc 1 2 3 4", 0), ("three values", "1 2 3", 3),
                             ("three then text", "1\n2\n3\nend 4 5", 3)]:
        s.expect_run(name, ["a.txt"], {"a.txt": content}, 0,
                     f"Number of data points: {n}\n{SHORT}\n", absent=["a.txt-rsexp"])
    # A short series leaves an existing report alone.
    s.expect_run("short series keeps old report", ["a.txt", "r.txt"],
                 {"a.txt": "1 2", "r.txt": "old"}, 0, f"Number of data points: 2\n{SHORT}\n")
    s.expect_run("report cannot be opened", ["a.txt", os.path.join("missing", "r.txt")],
                 {"a.txt": "1 2 3 4"}, 255, NO_OUTPUT + "\n")
    s.expect_run("directory as series file", ["sub"], {}, 255, NO_INPUT + "\n",
                 setup=lambda d: os.mkdir(os.path.join(d, "sub")), absent=["sub-rsexp"])


def successful_runs(s):
    p = s.program
    success = "..\n.\nFinished!\nTime taken: T seconds\n"

    def report_is(name, expected):
        return lambda d: s.check(f"report {name}", s.report(d, name) == p.text(expected),
                                 f"\n got {s.report(d, name)!r}\nwant {p.text(expected)!r}")

    s.expect_run("1 2 3 4", ["data.txt"], {"data.txt": "1 2 3 4\n"}, 0, success,
                 created=["data.txt-rsexp"], after=report_is("data.txt-rsexp", REPORT_1234))
    s.expect_run("named report", ["data.txt", "out.txt"], {"data.txt": "1 2 3 4"}, 0, success,
                 created=["out.txt"], absent=["data.txt-rsexp"],
                 after=report_is("out.txt", REPORT_1234))
    s.expect_run("text after four values", ["data.txt"], {"data.txt": "1 2 3 4 x 5 6"}, 0, success,
                 created=["data.txt-rsexp"], after=report_is("data.txt-rsexp", REPORT_1234))
    s.expect_run("existing report truncated", ["data.txt", "out.txt"],
                 {"data.txt": "1\r\n2\r\n3\r\n4\r\n", "out.txt": "x" * 5000 + "\n"}, 0, success,
                 created=["out.txt"], after=report_is("out.txt", REPORT_1234))
    env = dict(os.environ, LC_ALL="de_DE.UTF-8", LANG="de_DE.UTF-8")
    s.expect_run("user locale with decimal comma", ["data.txt"], {"data.txt": "1 2 3 4"}, 0,
                 success, created=["data.txt-rsexp"],
                 after=report_is("data.txt-rsexp", REPORT_1234), env=env)

    eight = ("Number of data points: 8\n\nLog(time) Log(R/S)\n0.477121 0.14778\n0.60206 0.0601312\n"
             "0.69897 0.201704\n0.778151 0.115167\n0.845098 0.224958\n0.90309 0.115764\n\n"
             "H = 0.0877598\n\nTime taken: T seconds\n")
    dots8 = "".join("." * (8 - n + 1) + "\n" for n in range(3, 9))
    s.expect_run("2 7 1 8 2 8 1 8", ["e.txt"], {"e.txt": "2 7 1 8 2 8 1 8"}, 0,
                 dots8 + "Finished!\nTime taken: T seconds\n", created=["e.txt-rsexp"],
                 after=report_is("e.txt-rsexp", eight))
    flat = ("Number of data points: 5\n\nLog(time) Log(R/S)\n0.477121 nan\n0.60206 nan\n"
            "0.69897 nan\n\nH = nan\n\nTime taken: T seconds\n")
    s.expect_run("constant series", ["c.txt"], {"c.txt": "5 5 5 5 5"}, 0,
                 "...\n..\n.\nFinished!\nTime taken: T seconds\n", created=["c.txt-rsexp"],
                 after=report_is("c.txt-rsexp", flat))


def mended_faults(s):
    p = s.program
    series = "3 1 4 1 5 9 2 6\n"

    def link(kind):
        def make(d):
            target = os.path.join(d, "data.txt")
            if kind == "hard":
                os.link(target, os.path.join(d, "other.txt"))
            else:
                os.symlink("data.txt", os.path.join(d, "other.txt"))
        return make

    for name, second in [("./ prefix", lambda d: "./data.txt"),
                         ("parent path", lambda d: f"../{os.path.basename(d)}/data.txt"),
                         ("absolute path", lambda d: os.path.join(d, "data.txt"))]:
        s.expect_run(f"same file by {name}", lambda d, second=second: ["data.txt", second(d)],
                     {"data.txt": series}, 255, DISTINCT + "\n")
    if not p.windows:
        for kind in ["hard", "symbolic"]:
            s.expect_run(f"same file by {kind} link", ["data.txt", "other.txt"],
                         {"data.txt": series}, 255, DISTINCT + "\n", setup=link(kind))
        s.expect_run("default report name is a link to the series", ["data.txt"],
                     {"data.txt": series}, 255, DISTINCT + "\n",
                     setup=lambda d: os.symlink("data.txt", os.path.join(d, "data.txt-rsexp")))
        if os.path.exists("/dev/full"):
            s.expect_run("report on a full device", ["data.txt", "/dev/full"], {"data.txt": series},
                         255, NO_WRITE + "\n")

    # A console whose reader goes away does not stop the run.
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "data.txt"), "w") as f:
            f.write("\n".join(str((i * 37) % 101) for i in range(600)))
        cmd = p.runner + [p.path, "data.txt"]
        # The error stream goes to a file: a pipe would also be held by any
        # process the runner leaves behind.
        with tempfile.TemporaryFile() as err:
            proc = subprocess.Popen(cmd, cwd=d, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=err)
            first = proc.stdout.read(1)
            proc.stdout.close()
            code = proc.wait(timeout=600)
            err.seek(0)
            errors = err.read()
        # The first dot comes after the report is created; without it the
        # program never got that far, and the checks below say how it ended.
        s.check("closed console: a dot before the close", first == b".", repr(first))
        s.check("closed console: status", code == 0, str(code))
        s.check("closed console: nothing on the error stream", errors == b"", repr(errors))
        written = os.path.exists(os.path.join(d, "data.txt-rsexp"))
        s.check("closed console: report written", written)
        rep = s.report(d, "data.txt-rsexp").decode().replace("\r\n", "\n") if written else ""
        s.check("closed console: report complete",
                rep.startswith("Number of data points: 600\n")
                and rep.count("\n") == 600 + 5 and rep.endswith(" seconds\n"))


def windows_behaviour(s):
    """What only Windows does: names spelled the Windows way, wildcards
    expanded before the program starts, text-mode files."""
    p = s.program
    series = "3 1 4 1 5 9 2 6\n"
    here = os.path.abspath if os.name == "nt" else lambda f: "Z:" + os.path.abspath(f)
    for name, second in [("letter case", lambda d: "DATA.TXT"),
                         ("backslash", lambda d: ".\\data.txt"),
                         ("drive and backslashes",
                          lambda d: here(os.path.join(d, "data.txt")).replace("/", "\\"))]:
        s.expect_run(f"same file by {name}", lambda d, second=second: ["data.txt", second(d)],
                     {"data.txt": series}, 255, DISTINCT + "\n")
    s.expect_run("same file by hard link", ["data.txt", "other.txt"], {"data.txt": series}, 255,
                 DISTINCT + "\n",
                 setup=lambda d: os.link(os.path.join(d, "data.txt"), os.path.join(d, "other.txt")))

    # The runner passes "*.txt" on untouched; the program's start-up expands it.
    success = "..\n.\nFinished!\nTime taken: T seconds\n"
    s.expect_run("wildcard, one match", ["*.txt"], {"a.txt": "1 2 3 4"}, 0, success,
                 created=["a.txt-rsexp"])
    s.expect_run("wildcard, two matches", ["*.txt"], {"a.txt": "1 2 3 4", "b.txt": "old"}, 0,
                 success, created=["b.txt"], absent=["a.txt-rsexp"],
                 after=lambda d: s.check("wildcard, two matches: report",
                                         s.report(d, "b.txt") == p.text(REPORT_1234)))
    s.expect_run("wildcard, three matches", ["?.txt"], {"a.txt": "1", "b.txt": "2", "c.txt": "3"},
                 0, USAGE + "\n")
    s.expect_run("wildcard, no match", ["*.dat"], {}, 255, NO_INPUT + "\n")

    # Text mode: CR LF reads as a line break and a byte 0x1A ends the series
    # (the scanner would stop there too, so this guards the count, not the mode).
    s.expect_run("0x1A ends the series", ["a.txt"], {"a.txt": b"1\r\n2\r\n3\x1a\r\n4 5 6"}, 0,
                 f"Number of data points: 3\n{SHORT}\n")


def neighbours(s):
    """The streams and other runs around a run: the report is never written
    through a closed standard output, never into the console's own file, and
    never by two runs at once."""
    p = s.program
    success = "..\n.\nFinished!\nTime taken: T seconds\n"

    def console_in(name, mode="wb", old=b""):
        def run(d):
            path = os.path.join(d, name)
            with open(path, "wb") as f:
                f.write(old)
            with open(path, mode) as console:
                code, _, err = p.run(args, d, stdout=console)
            return code, read(path), err
        return run

    def closed(d):
        proc = subprocess.run(p.runner + [p.path] + args, cwd=d, stdin=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, preexec_fn=lambda: os.close(1), timeout=600)
        return proc.returncode, None, proc.stderr

    distinct = p.console(DISTINCT + "\n")
    for name, args, run, status, console, report in [
        ("standard output closed", ["data.txt"], closed, 0, None, "data.txt-rsexp"),
        ("console is the named report", ["data.txt", "out.txt"], console_in("out.txt"), 255,
         distinct, None),
        ("console appends to the named report", ["data.txt", "out.txt"],
         console_in("out.txt", "ab", b"old\n"), 255, b"old\n" + distinct, None),
        ("console is the default report", ["data.txt"], console_in("data.txt-rsexp"), 255,
         distinct, None),
    ]:
        with tempfile.TemporaryDirectory() as d:
            write(os.path.join(d, "data.txt"), b"1 2 3 4\n")
            code, out, err = run(d)
            s.check(f"{name}: status", code == status, f"got {code}, want {status}")
            s.check(f"{name}: nothing on the error stream", err == b"", repr(err))
            if console is not None:
                s.check(f"{name}: console file", out == console, f"got {out!r}")
            if report is not None:
                s.check(f"{name}: report", s.report(d, report) == p.text(REPORT_1234))
            s.check(f"{name}: series untouched", read(os.path.join(d, "data.txt")) == b"1 2 3 4\n")

    # A run whose console nobody reads stops at its first full pipe, in the
    # middle of its analysis with the report open; a second run on the same
    # report meanwhile must leave it alone.
    with tempfile.TemporaryDirectory() as d:
        write(os.path.join(d, "long.txt"), "\n".join(str((i * 37) % 101) for i in range(600)))
        write(os.path.join(d, "data.txt"), b"1 2 3 4\n")
        first = subprocess.Popen(p.runner + [p.path, "long.txt", "out.txt"], cwd=d,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        first.stdout.read(1)  # it is running, its report open
        code, out, _ = p.run(["data.txt", "out.txt"], d)
        s.check("second run on a held report: refused",
                (code, out) == (255, p.console(NO_OUTPUT + "\n")), f"{code} {out!r}")
        first.stdout.read()
        s.check("second run on a held report: first run ends well", first.wait(timeout=600) == 0)
        rep = s.report(d, "out.txt").decode().replace("\r\n", "\n")
        s.check("second run on a held report: report complete",
                rep.startswith("Number of data points: 600\n") and rep.count("\n") == 600 + 5
                and rep.endswith(" seconds\n"))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("--runner", default=os.environ.get("RSEXP_RUNNER", ""))
    ap.add_argument("--windows", action="store_true")
    a = ap.parse_args()
    s = Suite(Program(a.program, a.runner, a.windows))
    failure_table(s)
    successful_runs(s)
    mended_faults(s)
    neighbours(s)
    if a.windows:
        windows_behaviour(s)
    print(f"{s.count - s.failures} of {s.count} checks passed")
    return 1 if s.failures else 0


if __name__ == "__main__":
    sys.exit(main())
