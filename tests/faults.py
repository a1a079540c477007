#!/usr/bin/env python3
"""Fault tests of the built program: disks that fill, directories that cannot
be written, too little memory, huge hostile series files, a signal during the
pause on a terminal, a terminal with the other standard stream redirected
(no pause then), and the files around a run (standard streams closed or
redirected into the report, file-size limits, links made while the series is
read, other runs writing the same report). Each case runs in a fresh
temporary directory and must end with the program's own message and status,
never with a crash or a lost byte. Some cases stop the program at a chosen
moment with gdb.

Usage: faults.py PROGRAM

(The ordinary failures -- missing files, a directory as the series file, the
same file under two names, /dev/full, a console closed after one byte -- are
in e2e.py.)
"""
import os
import pty
import re
import resource
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

FAIL_WRITE = b"Failed to write output file.\n"
FAIL_OPEN_OUT = b"Failed to open output file.\n"
NO_MEMORY = b"Problem with memory allocation.\n"
SHORT = b"Number of data points: 0\nThe calculation requires at least 4 data points.\n"
PROMPT = b"Press any key to continue . . . "
MB = 1 << 20

REPORT_1234 = (b"Number of data points: 4\n\nLog(time) Log(R/S)\n0.477121 0.0880456\n"
               b"0.60206 0.252575\n\nH = 1.31688\n\nTime taken: T seconds\n")


class Skip(Exception):
    pass


class Failed(Exception):
    pass


def expect(what, cond, detail=""):
    if not cond:
        raise Failed(f"{what} {detail}")


def masked(data):
    return re.sub(rb"Time taken: [0-9.e+-]+ seconds", b"Time taken: T seconds", data)


class Program:
    def __init__(self, path):
        self.path = os.path.abspath(path)
        with open(self.path, "rb") as f:
            image = f.read()
        # Sanitizer runtimes reserve terabytes of address space: limits on
        # it do not apply to such a build.
        self.sanitized = b"__asan_init" in image or b"__tsan_init" in image
        self.baseline_kib = None

    def run(self, args, cwd, limits=None, wrap=None, timeout=300, xfsz=signal.SIG_IGN,
            stdout=subprocess.PIPE, close_stdout=False):
        """Runs the program (through `wrap` if given, a command prefix) with
        stdin closed; returns the status (negative for a signal), stdout and
        stderr. `xfsz` is the disposition of SIGXFSZ the program starts
        with; `close_stdout` starts it with descriptor 1 closed."""
        def prepare():
            for res, value in (limits or {}).items():
                resource.setrlimit(res, (value, value))
            signal.signal(signal.SIGXFSZ, xfsz)
            if close_stdout:
                os.close(1)
        cmd = (wrap or []) + [self.path] + args
        proc = subprocess.Popen(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=stdout,
                                stderr=subprocess.PIPE, preexec_fn=prepare)
        try:
            out, err = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            raise Failed(f"still running after {timeout} s")
        return proc.returncode, out, err


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def in_mount_namespace(d, mount_commands):
    """A command prefix that runs the program in a private mount namespace
    after `mount_commands` (sh syntax), so no mount outlives the case. Skips
    the case when this machine does not allow it."""
    probe = subprocess.run(["unshare", "-m", "mount", "-t", "tmpfs", "tmpfs", d],
                           capture_output=True) if shutil.which("unshare") else None
    if probe is None or probe.returncode != 0:
        raise Skip("no private mount namespace here (needs unshare and CAP_SYS_ADMIN)")
    return ["unshare", "-m", "sh", "-c", f'{mount_commands} && exec "$@"', "sh"]


class Paused:
    """The program run on a pseudo-terminal up to its pause, which keeps it
    alive at the end of its work: its memory high-water mark can be read
    then, and the way the pause ends can be chosen."""

    def __init__(self, p, args, cwd):
        self.master, self.slave = pty.openpty()
        self.before = termios.tcgetattr(self.slave)
        self.proc = subprocess.Popen([p.path] + args, cwd=cwd, stdin=self.slave,
                                     stdout=self.slave, stderr=self.slave, start_new_session=True)
        self.console = b""
        deadline = time.monotonic() + 300
        while PROMPT not in self.console and time.monotonic() < deadline:
            if select.select([self.master], [], [], 1)[0]:
                self.console += os.read(self.master, 1 << 16)
        if PROMPT not in self.console:
            self.proc.kill()
            self.proc.wait()
            self.close()
            raise Failed(f"no pause; console {self.console[-300:]!r}")
        # The terminal writes line breaks as CR LF.
        self.console = self.console.replace(b"\r\n", b"\n")
        # The prompt is written just before the mode changes: wait for it.
        while termios.tcgetattr(self.slave)[3] & termios.ICANON and time.monotonic() < deadline:
            time.sleep(0.01)

    def peak_kib(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            return int(re.search(r"VmHWM:\s*(\d+) kB", f.read()).group(1))

    def end(self, how):
        """Ends the pause by a key or a signal; returns the exit status."""
        if how == "key":
            os.write(self.master, b"x")
        else:
            self.proc.send_signal(how)
        return self.proc.wait(timeout=60)

    def close(self):
        os.close(self.master)
        os.close(self.slave)


# --- cases -------------------------------------------------------------------

def long_series(n):
    return "".join(f"{(i * 7919) % 1009}\n" for i in range(n)).encode()


def write_fails(p, d, how):
    """The report's first lines fit, the table does not."""
    write(os.path.join(d, "data.txt"), long_series(400))
    os.mkdir(os.path.join(d, "out"))
    if how == "full disk":
        wrap = in_mount_namespace(d, 'mount -t tmpfs -o size=4k tmpfs "$PWD/out"')
        limits = None
    else:
        wrap, limits = None, {resource.RLIMIT_FSIZE: 100}
    code, out, err = p.run(["data.txt", "out/report.txt"], d, limits=limits, wrap=wrap)
    expect("console", out.endswith(b".\n" + FAIL_WRITE) and b"Finished!" not in out,
           repr(out[-200:]))
    expect("status", code == 255, str(code))
    expect("stderr empty", err == b"", repr(err))


def read_only_directory(p, d):
    series = long_series(50)
    write(os.path.join(d, "data.txt"), series)
    os.mkdir(os.path.join(d, "ro"))
    if os.geteuid() != 0:
        os.chmod(os.path.join(d, "ro"), 0o555)
        wrap = None
    else:
        # Root writes into any directory whatever its mode; only a read-only
        # mount refuses it.
        wrap = in_mount_namespace(d, 'mount -t tmpfs -o ro tmpfs "$PWD/ro"')
    code, out, err = p.run(["data.txt", "ro/report.txt"], d, wrap=wrap)
    expect("console", out == FAIL_OPEN_OUT, repr(out))
    expect("status", code == 255, str(code))
    expect("series untouched", read(os.path.join(d, "data.txt")) == series)


def memory_for_series(p, d):
    """Storing 30 million values needs more than 256 MB; 128 MB are given."""
    if p.sanitized:
        raise Skip("address-space limits do not apply to a sanitizer build")
    write(os.path.join(d, "data.txt"), b"1\n" * 30_000_000)
    code, out, err = p.run(["data.txt"], d, limits={resource.RLIMIT_AS: 128 * MB})
    expect("console", out == NO_MEMORY, repr(out))
    expect("status (no signal, no abort)", code == 255, str(code))
    expect("no report", not os.path.exists(os.path.join(d, "data.txt-rsexp")))


def memory_for_analysis(p, d):
    """2^22 values fill a 32 MB array exactly: storing them peaks at 48 MB
    (the array grows from 16 MB) and fits in 64 MB; the analysis cannot have
    even one more array of that size."""
    if p.sanitized:
        raise Skip("address-space limits do not apply to a sanitizer build")
    n = 1 << 22
    write(os.path.join(d, "data.txt"), long_series(n))
    code, out, err = p.run(["data.txt"], d, limits={resource.RLIMIT_AS: 64 * MB}, timeout=120)
    expect("console", out == NO_MEMORY, repr(out[-200:]))
    expect("status (no signal, no abort)", code == 255, str(code))
    expect("series stored", read(os.path.join(d, "data.txt-rsexp"))
           == f"Number of data points: {n}\n".encode())


def huge_file(p, d, head, body, tail, report=None):
    """A 100 MB series file: `head`, then `body` repeated, then `tail`."""
    size = 100 * MB
    with open(os.path.join(d, "data.txt"), "wb") as f:
        f.write(head)
        left = size - len(head) - len(tail)
        chunk = body * (MB // len(body))
        while left > 0:
            f.write(chunk[:left])
            left -= len(chunk)
        f.write(tail)
    run = Paused(p, ["data.txt"], d)
    try:
        out, peak = run.console, run.peak_kib()
        code = run.end("key")
    finally:
        run.close()
    expect("status", code == 0, str(code))
    if report is None:
        expect("console", out == SHORT + PROMPT, repr(out))
    else:
        expect("console", out.endswith(b" seconds\n" + PROMPT), repr(out[-200:]))
        got = read(os.path.join(d, "data.txt-rsexp"))
        expect("report", masked(got) == report, repr(got[:300]))
    # The reader holds one 1 MB block and the values; the file never has to
    # fit in memory.
    if p.baseline_kib is None:
        write(os.path.join(d, "small.txt"), b"1 2 3 4")
        small = Paused(p, ["small.txt"], d)
        p.baseline_kib = small.peak_kib()
        small.end("key")
        small.close()
    print(f"      peak RSS {peak} KiB ({p.baseline_kib} KiB for four values)")
    expect("memory", peak < p.baseline_kib + 8 * 1024)


def pause_interrupted(p, d, how):
    """The pause puts the terminal in no-echo, non-canonical mode; whatever
    ends it must leave the terminal as it was."""
    write(os.path.join(d, "data.txt"), b"1 2 3 4\n")
    run = Paused(p, ["data.txt"], d)
    try:
        expect("raw mode during the pause",
               not termios.tcgetattr(run.slave)[3] & (termios.ICANON | termios.ECHO))
        code = run.end(how)
        after = termios.tcgetattr(run.slave)
        want = 0 if how == "key" else -how
        expect("status", code == want, f"got {code}, want {want}")
        expect("terminal mode restored", after == run.before,
               f"\n before {run.before}\n after {after}")
    finally:
        run.close()


def pause_skipped(p, d, console):
    """The pause is for a console window: standard input and output both the
    terminal. With output redirected to a file or a pipe while a terminal
    stays on input (`rsexp a b > log` typed at a prompt), or with input
    redirected, the run ends by itself: no prompt anywhere, no change to the
    terminal, the report written."""
    write(os.path.join(d, "data.txt"), b"1 2 3 4\n")
    master, slave = pty.openpty()
    before = termios.tcgetattr(slave)
    try:
        with open(os.path.join(d, "console.txt"), "wb") as log:
            stdin = subprocess.DEVNULL if console == "terminal, input redirected" else slave
            stdout = {"file": log, "pipe": subprocess.PIPE}.get(console, slave)
            proc = subprocess.Popen([p.path, "data.txt"], cwd=d, stdin=stdin, stdout=stdout,
                                    stderr=slave, start_new_session=True)
            try:
                piped, _ = proc.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
                raise Failed("still waiting after 60 s")
        terminal = b""
        while select.select([master], [], [], 0.2)[0]:
            terminal += os.read(master, 1 << 16)
        terminal = terminal.replace(b"\r\n", b"\n")
        shown = {"file": read(os.path.join(d, "console.txt")), "pipe": piped}.get(console, terminal)
        expect("status", proc.returncode == 0, str(proc.returncode))
        expect("console", masked(shown) == b"..\n.\nFinished!\nTime taken: T seconds\n",
               repr(shown))
        expect("nothing else on the terminal", terminal in (b"", shown), repr(terminal))
        expect("terminal mode untouched", termios.tcgetattr(slave) == before)
        expect("report", masked(read(os.path.join(d, "data.txt-rsexp"))) == REPORT_1234)
    finally:
        os.close(master)
        os.close(slave)


# --- the files around a run --------------------------------------------------
# Streams closed or redirected into the report, limits, links made while the
# series is read, other runs. Each case starts from data.txt holding SERIES and
# ends by checking that the series file is byte-identical and what became of
# the report: complete, or never written.

SERIES = b"1 2 3 4\n"
DISTINCT = b"Filenames must be distinct.\n"


def under_gdb(p, d, args, symbol, meanwhile, console="console.txt"):
    """Runs the program under gdb, stops it at `symbol`, runs the shell
    command `meanwhile` while it is stopped, and lets it finish: a
    deterministic way to do something at one precise moment of a run. The
    program's console goes to the file `console`. Returns the exit status."""
    if not shutil.which("gdb"):
        raise Skip("gdb is not installed")
    quoted = " ".join(shlex.quote(a) for a in args)
    cmd = ["gdb", "-q", "-batch", "-nx", "-ex", f"break {symbol}",
           "-ex", f"run {quoted} < /dev/null > {shlex.quote(console)}",
           "-ex", f"shell {meanwhile}", "-ex", "continue", "-ex", "print $_exitcode",
           "--args", p.path]
    # LeakSanitizer cannot work under a tracer and would fail the run.
    env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
    proc = subprocess.run(cmd, cwd=d, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=300, env=env)
    if "Breakpoint 1," not in proc.stdout:
        raise Skip(f"gdb cannot stop the program here: {proc.stdout[-300:]} {proc.stderr[-300:]}")
    found = re.search(r"^\$1 = (-?\d+)$", proc.stdout, re.M)
    expect("gdb saw the program exit", found, proc.stdout[-300:])
    return int(found[1])


def console_file(p, d, args, name, mode="wb", **kw):
    with open(os.path.join(d, name), mode) as console:
        code, _, err = p.run(args, d, stdout=console, **kw)
    expect("stderr empty", err == b"", repr(err))
    return code


def closed_stdout(p, d):
    code, _, err = p.run(["data.txt"], d, stdout=None, close_stdout=True)
    expect("stderr empty", err == b"", repr(err))
    return code


def past_size_limit(p, d):
    """The count line fits in 60 bytes, the table does not; SIGXFSZ is left
    as a shell leaves it, which would end the process."""
    code, out, _ = p.run(["data.txt", "out.txt"], d, limits={resource.RLIMIT_FSIZE: 60},
                         xfsz=signal.SIG_DFL)
    expect("console", out.endswith(b".\n" + FAIL_WRITE) and b"Finished!" not in out, repr(out))
    return code


def series_linked_meanwhile(p, d):
    """The report name is free when the program looks at it, and a link to the
    series file when the report is opened."""
    code = under_gdb(p, d, ["data.txt", "out.txt"], "rsexp::read_series",
                     "ln -s data.txt out.txt")
    expect("console", read(os.path.join(d, "console.txt")) == DISTINCT)
    return code


def console_linked_meanwhile(p, d):
    code = under_gdb(p, d, ["data.txt", "out.txt"], "rsexp::read_series",
                     "ln -s console.txt out.txt")
    return code


def another_run_holds_it(p, d):
    """A second run, on another series, starts while the first one is between
    opening the report and writing its first line."""
    write(os.path.join(d, "other.txt"), b"2 7 1 8 2 8 1 8\n")
    second = (f"{shlex.quote(p.path)} other.txt out.txt </dev/null >second.txt 2>&1;"
              " echo $? >second-status.txt")
    code = under_gdb(p, d, ["data.txt", "out.txt"], "rsexp::write_count", second)
    expect("second run refused", read(os.path.join(d, "second.txt")) == FAIL_OPEN_OUT
           and read(os.path.join(d, "second-status.txt")) == b"255\n",
           repr(read(os.path.join(d, "second.txt"))))
    expect("first run's console", masked(read(os.path.join(d, "console.txt")))
           == b"..\n.\nFinished!\nTime taken: T seconds\n")
    return code


def many_runs_at_once(p, d):
    """Eight runs of one long series on one report, started together: each
    one either writes the whole report alone or leaves it to another."""
    series = long_series(2000)
    write(os.path.join(d, "long.txt"), series)
    runs = []
    for i in range(8):
        with open(os.path.join(d, f"console{i}.txt"), "wb") as console:
            runs.append(subprocess.Popen([p.path, "long.txt", "out.txt"], cwd=d,
                                         stdin=subprocess.DEVNULL, stdout=console))
    codes = [proc.wait(timeout=300) for proc in runs]
    for i, code in enumerate(codes):
        out = read(os.path.join(d, f"console{i}.txt"))
        expect(f"run {i}", (code == 0 and out.endswith(b" seconds\n"))
               or (code == 255 and out == FAIL_OPEN_OUT), f"status {code}, {out[-60:]!r}")
    expect("one run wrote the report", 0 in codes)
    expect("long series untouched", read(os.path.join(d, "long.txt")) == series)
    report = read(os.path.join(d, "out.txt"))
    expect("report complete", report.startswith(b"Number of data points: 2000\n")
           and report.count(b"\n") == 2000 + 5 and report.endswith(b" seconds\n")
           and b"\0" not in report)
    return 0


def memory_to_open_series(p, d):
    """Address-space limits from where the loader can start the program up to
    where the run succeeds: somewhere in between, the series file's open is
    the allocation that fails, and it must say so as any other does."""
    if p.sanitized:
        raise Skip("address-space limits do not apply to a sanitizer build")
    seen = set()
    for kib in range(2048, 16384, 16):
        code, out, err = p.run(["data.txt", "out.txt"], d,
                               limits={resource.RLIMIT_AS: kib * 1024})
        if code == 127 and out == b"":
            continue  # the loader itself ran out: the program never started
        if code == 0:
            break
        expect(f"limit {kib} KiB", (code, out, err) == (255, NO_MEMORY, b""),
               f"status {code}, {out[-80:]!r}, {err[-200:]!r}")
        seen.add(kib)
    expect("some limits ran out of memory", seen)
    return 0


def run_for_tail(p, args, d, wrap, limits):
    """Runs the program for its status and the size and end of its console,
    reading the display (N^2 / 2 dots) as it comes instead of keeping it."""
    def prepare():
        for res, value in limits.items():
            resource.setrlimit(res, (value, value))
    proc = subprocess.Popen(wrap + [p.path] + args, cwd=d, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            preexec_fn=prepare)
    size, tail = 0, b""
    while chunk := proc.stdout.read(1 << 20):
        size += len(chunk)
        tail = (tail + chunk)[-200:]
    proc.stdout.close()
    return proc.wait(timeout=300), size, tail


def memory_sweep(p, d):
    """Address-space limits in small steps across everything a run of the
    analysis asks for: the series, the threads and their stacks, the sums,
    the display. Each limit ends in a complete report or in the memory
    message alone, never in a signal; and a limit that lets a run finish
    lets it finish under every larger one (more memory may only bring more
    threads, each with an 8 MB stack). Once with one processor and once
    with two."""
    if p.sanitized:
        raise Skip("address-space limits do not apply to a sanitizer build")
    cpus = sorted(os.sched_getaffinity(0))
    for n, step_kib in ((6000, 256), (20000, 512)):
        write(os.path.join(d, "data.txt"), long_series(n))
        for used in (cpus[:1], cpus[:2]) if len(cpus) > 1 else (cpus[:1],):
            wrap = ["taskset", "-c", ",".join(map(str, used))]
            first_ok = None
            kib = 4096
            while first_ok is None or kib <= first_ok + 24 * 1024:
                expect(f"N = {n}: a run finishes under some limit", kib < 256 * 1024)
                code, size, tail = run_for_tail(p, ["data.txt", "out.txt"], d, wrap,
                                                {resource.RLIMIT_AS: kib * 1024})
                where = f"N = {n}, {len(used)} processor(s), limit {kib} KiB:"
                kib += step_kib
                if code == 127 and size == 0 and first_ok is None:
                    continue  # the loader (or taskset) could not start the program
                expect(where, code in (0, 255), f"status {code}, {tail!r}")
                if code == 255:
                    expect(where, (size, tail) == (len(NO_MEMORY), NO_MEMORY), repr(tail))
                    expect(where + " after a finished run under a smaller limit",
                           first_ok is None, f"that limit: {first_ok} KiB")
                else:
                    expect(where, tail.endswith(b" seconds\n"), repr(tail))
                    report = read(os.path.join(d, "out.txt"))
                    expect(where + " report complete",
                           report.count(b"\n") == n + 5 and report.endswith(b" seconds\n"))
                    first_ok = first_ok or kib - step_kib
            print(f"      N = {n}, {len(used)} processor(s): every run finishes from "
                  f"{first_ok} KiB up")
    return 0


def console_appends_to_series(p, d):
    """`rsexp data.txt out.txt >> data.txt`: the dots would go into the
    series file. Only the refusal does."""
    write(os.path.join(d, "data.txt"), SERIES)
    code = console_file(p, d, ["data.txt", "out.txt"], "data.txt", "ab")
    expect("status", code == 255, str(code))
    expect("series file", read(os.path.join(d, "data.txt")) == SERIES + DISTINCT)
    expect("no report", not os.path.exists(os.path.join(d, "out.txt")))


def complete(d, name="out.txt"):
    return masked(read(os.path.join(d, name))) == REPORT_1234


def holds(data, name="out.txt"):
    return lambda d: read(os.path.join(d, name)) == data


def no_file(name):
    return lambda d: not os.path.lexists(os.path.join(d, name))


NEIGHBOURS = [
    # (case, run -> status, status wanted, the report afterwards)
    ("standard output closed", closed_stdout, 0, lambda d: complete(d, "data.txt-rsexp")),
    ("console is the named report",
     lambda p, d: console_file(p, d, ["data.txt", "out.txt"], "out.txt"), 255, holds(DISTINCT)),
    ("console appends to the named report",
     lambda p, d: (write(os.path.join(d, "out.txt"), b"old\n"),
                   console_file(p, d, ["data.txt", "out.txt"], "out.txt", "ab"))[1],
     255, holds(b"old\n" + DISTINCT)),
    ("console is the default report",
     lambda p, d: console_file(p, d, ["data.txt"], "data.txt-rsexp"), 255,
     holds(DISTINCT, "data.txt-rsexp")),
    ("console and report both the null device",
     lambda p, d: console_file(p, d, ["data.txt", "/dev/null"], "/dev/null"), 0,
     no_file("data.txt-rsexp")),
    ("report past the file-size limit, SIGXFSZ not ignored", past_size_limit, 255,
     lambda d: read(os.path.join(d, "out.txt")).startswith(b"Number of data points: 4\n")
     and os.path.getsize(os.path.join(d, "out.txt")) <= 60),
    ("series linked as the report while it is read", series_linked_meanwhile, 255,
     lambda d: os.path.islink(os.path.join(d, "out.txt"))),
    ("console's file linked as the report while the series is read",
     console_linked_meanwhile, 255, holds(DISTINCT, "console.txt")),
    ("another run holds the report", another_run_holds_it, 0, complete),
    ("eight runs of one series on one report at once", many_runs_at_once, 0, lambda d: True),
    ("too little memory to open the series file", memory_to_open_series, 0,
     lambda d: no_file("out.txt")(d) or complete(d)),
]


def neighbour_case(run, status, report):
    def case(p, d):
        write(os.path.join(d, "data.txt"), SERIES)
        code = run(p, d)
        expect("status", code == status, f"got {code}, want {status}")
        expect("series untouched", read(os.path.join(d, "data.txt")) == SERIES)
        expect("report complete or never written", report(d))
    return case


CASES = [
    ("report on a disk that fills up", lambda p, d: write_fails(p, d, "full disk")),
    ("report past the file-size limit", lambda p, d: write_fails(p, d, "size limit")),
    ("report in a read-only directory", read_only_directory),
    ("too little memory to store the series", memory_for_series),
    ("too little memory for the analysis", memory_for_analysis),
    ("memory limits in small steps, one and two processors", memory_sweep),
    ("console appends to the series file", console_appends_to_series),
    ("100 MB token of digits (zeros, then 4)",
     lambda p, d: huge_file(p, d, b"1 2 3 ", b"0", b"4", REPORT_1234)),
    ("100 MB token of digits (out of range)",
     lambda p, d: huge_file(p, d, b"1 2 3 4 ", b"9", b" 5", REPORT_1234)),
    ("100 MB of NUL bytes after the values",
     lambda p, d: huge_file(p, d, b"1 2 3 4", b"\0", b"", REPORT_1234)),
    ("100 MB of NUL bytes alone", lambda p, d: huge_file(p, d, b"", b"\0", b"")),
    ("a million signs in 100 MB",
     lambda p, d: huge_file(p, d, b"1 2 3 4 " + b"-" * 1_000_000, b"5 ", b"", REPORT_1234)),
    ("a million dots in 100 MB",
     lambda p, d: huge_file(p, d, b"1 2 3 4 " + b"." * 1_000_000, b"5 ", b"", REPORT_1234)),
    ("key press ends the pause", lambda p, d: pause_interrupted(p, d, "key")),
    ("SIGINT during the pause", lambda p, d: pause_interrupted(p, d, signal.SIGINT)),
    ("SIGTERM during the pause", lambda p, d: pause_interrupted(p, d, signal.SIGTERM)),
    ("no pause: input a terminal, output a file", lambda p, d: pause_skipped(p, d, "file")),
    ("no pause: input a terminal, output a pipe", lambda p, d: pause_skipped(p, d, "pipe")),
    ("no pause: output a terminal, input redirected",
     lambda p, d: pause_skipped(p, d, "terminal, input redirected")),
] + [(name, neighbour_case(run, status, report)) for name, run, status, report in NEIGHBOURS]


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    program = Program(sys.argv[1])
    passed = failed = skipped = 0
    for name, case in CASES:
        with tempfile.TemporaryDirectory() as d:
            try:
                case(program, d)
                passed += 1
                print(f"ok    {name}")
            except Skip as e:
                skipped += 1
                print(f"SKIP  {name}: {e}")
            except Failed as e:
                failed += 1
                print(f"FAIL  {name}: {e}")
        sys.stdout.flush()
    print(f"faults: {passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
