#!/usr/bin/env python3
"""Fault tests of the built program: disks that fill, directories that cannot
be written, too little memory, huge hostile series files, and a signal during
the pause on a terminal. Each case runs in a fresh temporary directory and
must end with the program's own message and status, never with a crash.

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

    def run(self, args, cwd, limits=None, wrap=None, timeout=300):
        """Runs the program (through `wrap` if given, a command prefix) with
        stdin closed; returns the status (negative for a signal), stdout and
        stderr."""
        def prepare():
            for res, value in (limits or {}).items():
                resource.setrlimit(res, (value, value))
            # A write past a file-size limit must fail, not kill the process.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        cmd = (wrap or []) + [self.path] + args
        proc = subprocess.Popen(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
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


CASES = [
    ("report on a disk that fills up", lambda p, d: write_fails(p, d, "full disk")),
    ("report past the file-size limit", lambda p, d: write_fails(p, d, "size limit")),
    ("report in a read-only directory", read_only_directory),
    ("too little memory to store the series", memory_for_series),
    ("too little memory for the analysis", memory_for_analysis),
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
]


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
