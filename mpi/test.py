#!/usr/bin/env python3
"""Tests of rsexp-mpi against the program.

Usage: test.py RSEXP-MPI RSEXP MPIRUN

- A table of series run by the program and by rsexp-mpi on 1, 2 and 3 ranks
  (3 ranks oversubscribe a 2-core machine), mpirun's output to a file as
  README runs it: the same report and the same console, bytes for bytes, the
  time figures aside.
- The program's failure table and successful runs (tests/e2e.py) under
  mpirun -n 2, and its closed console, console in the report, links and
  second run on a held report under mpirun -n 1 and -n 2.
- mpirun's output that is the report (by >, >>, a link, /dev/stdout) or the
  series is refused before anything is written, on 1 and 2 ranks, whether
  rank 0 takes mpirun's descriptor or, denied that, opens its file again.
- mpirun's output a terminal, with `stty tostop`: the program's bytes.
- Two ranks on one core, the second at the lowest priority: the first takes
  over most of the second's windows, and the report is still the program's.
- A rank other than rank 0 that runs out of memory stops every rank; rank 0
  says so and every rank returns -1.
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
import e2e  # noqa: E402
from checks import check, failures, masked, read, walk  # noqa: E402

MPI, PROGRAM, MPIRUN = map(os.path.abspath, sys.argv[1:4])
# Root may run ranks in CI containers; more ranks than cores is fine here;
# -q keeps mpirun's own notes off the error stream.
LAUNCH = [MPIRUN, "--allow-run-as-root", "--oversubscribe", "-q"]
NO_MEMORY = b"Problem with memory allocation.\n"

SERIES = [
    ("1 2 3 4", "1 2 3 4\n"),
    ("2 7 1 8 2 8 1 8", "2 7 1 8 2 8 1 8\n"),
    ("nile", open(os.path.join(HERE, "..", "examples", "nile.txt")).read()),
    ("integer walk + 1e9", walk(500, 3, 10**9, lambda r: r.choice((-1, 1)))),
    ("repeated values", "5 5 5 1 5 5 5 5 2 2 2 2\n" * 20),
    ("random walk of 3,000", walk(3000, 7)),
]


def run(cmd, d, stdout=subprocess.PIPE):
    p = subprocess.run(cmd, cwd=d, stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                       timeout=900)
    return p.returncode, p.stdout, p.stderr


def same_as_program():
    for name, text in SERIES:
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "s.txt"), "w") as f:
                f.write(text)
            code, out, err = run([PROGRAM, "s.txt", "want.txt"], d)
            check(code == 0, f"{name}: the program ends well")
            want = masked(open(os.path.join(d, "want.txt"), "rb").read())
            for ranks in (1, 2, 3):
                with open(os.path.join(d, "console.txt"), "wb") as console:
                    code, _, err = run(LAUNCH + ["-n", str(ranks), MPI, "s.txt", "got.txt"], d,
                                       stdout=console)
                report = masked(read(os.path.join(d, "got.txt")))
                what = f"{name}, {ranks} rank(s)"
                check(code == 0, f"{what}: status {code}, {err[-300:]!r}")
                check(report == want, f"{what}: report differs from the program's")
                check(masked(read(os.path.join(d, "console.txt"))) == masked(out),
                      f"{what}: console differs from the program's")
                check(err == b"", f"{what}: error stream {err[-300:]!r}")


def slowed_rank():
    for name, text in SERIES[-2:]:
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "s.txt"), "w") as f:
                f.write(text)
            run([PROGRAM, "s.txt", "want.txt"], d)
            want = masked(open(os.path.join(d, "want.txt"), "rb").read())
            on_one_core = ["taskset", "-c", "0"]
            code, _, err = run(LAUNCH + ["--bind-to", "none",
                                         "-n", "1"] + on_one_core + [MPI, "s.txt", "got.txt", ":",
                                         "-n", "1"] + on_one_core + ["nice", "-n", "19", MPI, "s.txt", "got.txt"], d)
            report = masked(open(os.path.join(d, "got.txt"), "rb").read())
            check(code == 0, f"{name}, one rank slowed: status {code}, {err[-300:]!r}")
            check(report == want, f"{name}, one rank slowed: report differs from the program's")


def failure_table():
    suite = e2e.Suite(e2e.Program(MPI, " ".join(LAUNCH + ["-n", "2"]), False))
    e2e.failure_table(suite)
    e2e.successful_runs(suite)
    check(suite.failures == 0, f"e2e under mpirun -n 2: {suite.failures} failed checks")


def streams_under_mpirun():
    """The program's tests of its streams (a console closed early, a console
    that is the report, links to the series, a second run on a held report)."""
    for ranks in ("1", "2"):
        suite = e2e.Suite(e2e.Program(MPI, " ".join(LAUNCH + ["-n", ranks]), False))
        e2e.mended_faults(suite)
        e2e.neighbours(suite)
        check(suite.failures == 0, f"e2e streams under mpirun -n {ranks}: {suite.failures} failed checks")


# The kernel may refuse rank 0 its parent's descriptor (no right to trace
# it); rank 0 then opens mpirun's output again. strace makes that refusal.
DENIED = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=pidfd_getfd",
          "-e", "inject=pidfd_getfd:error=EPERM"]


def console_into_report():
    distinct = (e2e.DISTINCT + "\n").encode()
    series = b"3 1 4 1 5 9 2 6\n"
    # (case, arguments, mpirun's output and how it is opened, a link to make,
    # what that output holds before)
    cases = [
        ("> the report", ["s.txt", "r.txt"], "r.txt", "wb", None, b""),
        (">> the report", ["s.txt", "r.txt"], "r.txt", "ab", None, b"old\n"),
        ("> the default report", ["s.txt"], "s.txt-rsexp", "wb", None, b""),
        ("the report is /dev/stdout", ["s.txt", "/dev/stdout"], "r.txt", "wb", None, b""),
        ("the report is a link to it", ["s.txt", "link.txt"], "r.txt", "wb", "link.txt", b""),
        (">> the series", ["s.txt", "r.txt"], "s.txt", "ab", None, series),
    ]
    routes = [("", [])] + ([(", reopened", DENIED)] if shutil.which("strace") else [])
    if not routes[1:]:
        print("SKIP: no strace, rank 0 opening mpirun's output again is not tested")
    for ranks in ("1", "2"):
        for route, prefix in routes:
            for case, args, name, mode, link, before in cases:
                what = f"console {case}, {ranks} rank(s){route}"
                with tempfile.TemporaryDirectory() as d:
                    with open(os.path.join(d, "s.txt"), "wb") as f:
                        f.write(series)
                    with open(os.path.join(d, name), "wb") as f:
                        f.write(before)
                    if link:
                        os.symlink(name, os.path.join(d, link))
                    with open(os.path.join(d, name), mode) as console:
                        code, _, err = run(prefix + LAUNCH + ["-n", ranks, MPI] + args, d,
                                           stdout=console)
                    check(code == 255, f"{what}: status {code}, {err[-300:]!r}")
                    check(read(os.path.join(d, name)) == before + distinct,
                          f"{what}: {read(os.path.join(d, name))[:200]!r}")
                    if name != "s.txt":
                        check(read(os.path.join(d, "s.txt")) == series, f"{what}: series changed")
                    check(sorted(os.listdir(d)) == sorted({"s.txt", name} | ({link} if link else set())),
                          f"{what}: files {sorted(os.listdir(d))}")


def on_terminal():
    """mpirun's output a terminal: the program's bytes on it, also under
    `stty tostop`, where rank 0, in a process group of its own, is in the
    background (script(1) runs the commands on a pseudo-terminal)."""
    if not shutil.which("script"):
        print("SKIP: no script(1), the console on a terminal is not tested")
        return
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "s.txt"), "w") as f:
            f.write(SERIES[-1][1])
        seen = {}
        for who, cmd in [("program", [PROGRAM]), ("2 ranks", LAUNCH + ["-n", "2", MPI])]:
            line = f"stty tostop; {shlex.join(cmd + ['s.txt', 'r.txt'])} </dev/null; echo status $?"
            try:
                p = subprocess.run(["script", "-qec", line, "/dev/null"], cwd=d,
                                   stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
                seen[who] = masked(p.stdout)
            except subprocess.TimeoutExpired:
                seen[who] = b"(no end)"
        check(seen["program"].endswith(b"status 0\r\n") and seen["2 ranks"] == seen["program"],
              f"on a terminal: {seen['program'][-80:]!r} against {seen['2 ranks'][-80:]!r}")


def memory_on_one_rank():
    """Rank 1 gets 200 MB of address space: enough to start, not enough for
    3 million values and their analysis."""
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "s.txt"), "w") as f:
            f.write("".join(f"{i % 1009}\n" for i in range(3_000_000)))
        limited = ('if [ "$OMPI_COMM_WORLD_RANK" = 1 ]; then ulimit -v 200000; fi; '
                   '"$@"; s=$?; echo $s > status-$OMPI_COMM_WORLD_RANK; exit $s')
        code, out, err = run(LAUNCH + ["-n", "2", "sh", "-c", limited, "sh", MPI, "s.txt"], d)
        check(code == 255, f"memory on rank 1: status {code}, {err[-300:]!r}")
        # mpirun ends the other ranks once one returns non-zero, so a rank's
        # wrapper may be gone before it notes the status: check what was noted.
        noted = {rank: open(os.path.join(d, f"status-{rank}")).read().strip()
                 for rank in (0, 1) if os.path.exists(os.path.join(d, f"status-{rank}"))}
        check(noted and set(noted.values()) == {"255"}, f"memory on rank 1: statuses {noted}")
        # Dots may come first: rank 1 may run out when the series arrives or
        # partway through its windows.
        check(out.endswith(NO_MEMORY) and b"Finished!" not in out, f"memory on rank 1: {out[-200:]!r}")
        report = open(os.path.join(d, "s.txt-rsexp"), "rb").read()
        check(report == b"Number of data points: 3000000\n", f"memory on rank 1: report {report!r}")


def main():
    same_as_program()
    slowed_rank()
    failure_table()
    streams_under_mpirun()
    console_into_report()
    on_terminal()
    memory_on_one_rank()
    print("rsexp-mpi:", "FAILED" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
