#!/usr/bin/env python3
"""Tests of rsexp-mpi's checkpoint: runs stopped and started again.

Usage: restart_test.py RSEXP-MPI RSEXP MPIRUN CHECKPOINT_MAKE

- Killed mid-run (SIGKILL of one rank; SIGTERM of every rank), with some
  chunks saved and not all, then started again on another number of ranks:
  the program's report.
- SIGUSR1 saves while the run goes on, which ends as it would have.
- A checkpoint holding the chunks before each chunk boundary of a small
  series (and some with holes), each started from on 1, 2 or 3 ranks: the
  program's report, and the file complete afterwards.
- Refused: a file of another series, another version, truncated, altered,
  not a checkpoint: one line on the error stream, status 255, the file left
  as it was.
- A save that fails (a file size limit, as a full disk would) leaves the
  previous file intact, and the run still writes the program's report.
"""
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time

from checks import check, failures, masked, read, walk

MPI, PROGRAM, MPIRUN, MAKE = map(os.path.abspath, sys.argv[1:5])
LAUNCH = [MPIRUN, "--allow-run-as-root", "--oversubscribe", "-q"]


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def covered(path):
    """The chunks a checkpoint holds, and the series' chunk count, read as
    the file lays them out (a magic, 7 words, then each node's place)."""
    data = read(path)
    version, n, per, starts, chunks, digest, count = struct.unpack_from("<7Q", data, 8)
    at, held = 8 + 7 * 8, 0
    for _ in range(count):
        chunk, width, size = struct.unpack_from("<3Q", data, at)
        held += width
        at += 24 + 16 * size
    return held, chunks


def fnv(data):
    h = 14695981039346656037
    for b in data:
        h = ((h ^ b) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return h


def resealed(data, at, value):
    """`data` with the word at `at` set to `value` and its checksum made right."""
    b = bytearray(data)
    struct.pack_into("<Q", b, at, value)
    struct.pack_into("<Q", b, len(b) - 8, fnv(bytes(b[:-8])))
    return bytes(b)


def mpirun(ranks, args, d, env=None, wrap=()):
    return subprocess.Popen(LAUNCH + ["-n", str(ranks)] + list(wrap) + [MPI] + args, cwd=d,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            env=dict(os.environ, **(env or {})))


def finish(p, timeout=600):
    _, err = p.communicate(timeout=timeout)
    return p.returncode, err


def ranks_of(p):
    """The rank processes mpirun `p` started, by rank."""
    found = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            if parent != p.pid:
                continue
            env = read(f"/proc/{pid}/environ").split(b"\0")
        except OSError:
            continue
        for item in env:
            if item.startswith(b"OMPI_COMM_WORLD_RANK="):
                found[int(item.split(b"=")[1])] = int(pid)
    return found


def wait_for(condition, p, seconds=60):
    end = time.time() + seconds
    while time.time() < end and p.poll() is None:
        if condition():
            return True
        time.sleep(0.01)
    return condition()


def program_report(d, name="s.txt"):
    subprocess.run([PROGRAM, name, "want.txt"], cwd=d, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, check=True)
    return masked(read(os.path.join(d, "want.txt")))


def killed_and_restarted():
    """Stopped once some runs are saved, then started again elsewhere."""
    # (case, ranks at first, what stops them, ranks on the restart)
    cases = [
        ("SIGKILL of rank 1", 2, "kill-1", 3),
        ("SIGTERM of every rank", 2, "term-all", 1),
        ("SIGTERM of every rank, 3 ranks", 3, "term-all", 2),
    ]
    with tempfile.TemporaryDirectory() as d:
        write(os.path.join(d, "s.txt"), walk(60000, 11).encode())
        want = program_report(d)
        for case, first, how, again in cases:
            ck = os.path.join(d, "ck.bin")
            if os.path.exists(ck):
                os.remove(ck)
            p = mpirun(first, ["--checkpoint", "ck.bin", "s.txt", "got.txt"], d,
                       env={"RSEXP_CHECKPOINT_SECONDS": "0"})
            saved = wait_for(lambda: os.path.exists(ck), p)
            ranks = ranks_of(p)
            if how == "kill-1":
                os.kill(ranks[1], signal.SIGKILL)
            else:
                for pid in ranks.values():
                    os.kill(pid, signal.SIGTERM)
            code, err = finish(p)
            check(saved and code != 0, f"{case}: saved {saved}, status {code}")
            check(b"not saved" not in err, f"{case}: {err[-300:]!r}")
            held, chunks = covered(ck)
            check(0 < held < chunks, f"{case}: {held} of {chunks} chunks saved")
            code, err = finish(mpirun(again, ["--checkpoint", "ck.bin", "s.txt", "got.txt"], d))
            check(code == 0 and err == b"", f"{case}, restarted on {again}: status {code}, {err[-300:]!r}")
            check(masked(read(os.path.join(d, "got.txt"))) == want,
                  f"{case}, restarted on {again}: report differs from the program's")
            check(covered(ck)[0] == chunks, f"{case}: the file is not complete at the end")


def saved_on_request():
    """SIGUSR1 to every rank: a save while the run goes on; no rank ends."""
    with tempfile.TemporaryDirectory() as d:
        write(os.path.join(d, "s.txt"), walk(60000, 12).encode())
        want = program_report(d)
        p = mpirun(2, ["--checkpoint", "ck.bin", "s.txt", "got.txt"], d)
        ck = os.path.join(d, "ck.bin")
        started = wait_for(lambda: len(ranks_of(p)) == 2 and os.path.exists(os.path.join(d, "got.txt")), p)
        for pid in ranks_of(p).values():
            os.kill(pid, signal.SIGUSR1)
        during = wait_for(lambda: os.path.exists(ck), p) and p.poll() is None
        code, err = finish(p)
        check(started and during, f"SIGUSR1: started {started}, saved while running {during}")
        check(code == 0 and err == b"", f"SIGUSR1: status {code}, {err[-300:]!r}")
        check(masked(read(os.path.join(d, "got.txt"))) == want, "SIGUSR1: report differs from the program's")


def every_boundary():
    """The chunks before each boundary, and a few with holes, saved as a
    stopped run would have saved them, then started from."""
    with tempfile.TemporaryDirectory() as d:
        write(os.path.join(d, "s.txt"), walk(3000, 13).encode())
        want = program_report(d)
        chunks = int(subprocess.run([MAKE, "s.txt", "x"], cwd=d, capture_output=True, check=True).stdout)
        check(chunks >= 8, f"boundaries: only {chunks} chunks")
        saved = [[0, k] for k in range(chunks + 1)]
        saved += [[1, chunks], [0, 1, 2, 3, 5, chunks], [3, 4, 7, 9], [chunks - 1, chunks]]
        for k, runs in enumerate(saved):
            ranks = 1 + k % 3
            subprocess.run([MAKE, "s.txt", "ck.bin"] + [str(c) for c in runs], cwd=d, check=True)
            what = f"chunks {runs} saved, {ranks} rank(s)"
            code, err = finish(mpirun(ranks, ["--checkpoint", "ck.bin", "s.txt", "got.txt"], d))
            check(code == 0 and err == b"", f"{what}: status {code}, {err[-300:]!r}")
            check(masked(read(os.path.join(d, "got.txt"))) == want, f"{what}: report differs from the program's")
            check(covered(os.path.join(d, "ck.bin")) == (chunks, chunks), f"{what}: not complete afterwards")
            os.remove(os.path.join(d, "got.txt"))


def refusals():
    with tempfile.TemporaryDirectory() as d:
        write(os.path.join(d, "s.txt"), walk(3000, 14).encode())
        write(os.path.join(d, "other.txt"), walk(3000, 15).encode())
        subprocess.run([MAKE, "s.txt", "good.bin", "0", "5"], cwd=d, check=True)
        subprocess.run([MAKE, "other.txt", "other.bin", "0", "5"], cwd=d, check=True)
        good = read(os.path.join(d, "good.bin"))
        flipped = bytearray(good)
        flipped[len(good) // 2] ^= 1
        cases = [
            ("another series", read(os.path.join(d, "other.bin")), "of another series"),
            ("another version", resealed(good, 8, 99), "another format"),
            ("truncated", good[:len(good) - 100], "damaged"),
            ("altered", bytes(flipped), "damaged"),
            ("a series, not a checkpoint", read(os.path.join(d, "s.txt")), "not a checkpoint file"),
        ]
        for ranks in (1, 2):
            for case, data, says in cases:
                what = f"{case}, {ranks} rank(s)"
                write(os.path.join(d, "ck.bin"), data)
                code, err = finish(mpirun(ranks, ["--checkpoint", "ck.bin", "s.txt", "got.txt"], d))
                lines = err.decode(errors="replace").splitlines()
                check(code == 255, f"{what}: status {code}")
                check(len(lines) == 1 and lines[0].startswith("Checkpoint ck.bin: ") and says in lines[0],
                      f"{what}: {err[-300:]!r}")
                check(read(os.path.join(d, "ck.bin")) == data, f"{what}: the file was changed")
                check(b"H = " not in read(os.path.join(d, "got.txt")), f"{what}: a report was written")


def failed_save():
    """Saves beyond a file size limit fail (SIGXFSZ ignored, so as EFBIG): the
    previous file stays, nothing is left beside it, the report is whole."""
    with tempfile.TemporaryDirectory() as d:
        write(os.path.join(d, "s.txt"), walk(3000, 16).encode())
        want = program_report(d)
        # Chunks 0 and 8 of 12: every later save holds a node from each of
        # them (the tree never joins the two), so none is smaller than this
        # file, and a limit just below its size makes every save fail while
        # the report still fits. (A limit that only a complete file exceeds
        # would let a save taken part-way succeed, as it should.)
        subprocess.run([MAKE, "s.txt", "ck.bin", "0", "1", "8", "9"], cwd=d, check=True)
        before = read(os.path.join(d, "ck.bin"))
        limit = len(before) - 1
        check(len(want) + 4096 < limit, f"full disk: report {len(want)} and checkpoint {len(before)} bytes")

        # On the ranks only (mpirun's own files need room), set by a
        # wrapper that then becomes the rank.
        limited = [sys.executable, "-c",
                   "import os, resource, signal, sys; signal.signal(signal.SIGXFSZ, signal.SIG_IGN); "
                   f"resource.setrlimit(resource.RLIMIT_FSIZE, ({limit}, resource.RLIM_INFINITY)); "
                   "os.execv(sys.argv[1], sys.argv[1:])"]

        for ranks in (1, 2):
            code, err = finish(mpirun(ranks, ["--checkpoint", "ck.bin", "s.txt", "got.txt"], d,
                                      env={"RSEXP_CHECKPOINT_SECONDS": "0"}, wrap=limited))
            what = f"full disk, {ranks} rank(s)"
            check(code == 0, f"{what}: status {code}, {err[-300:]!r}")
            check(err.startswith(b"Checkpoint ck.bin not saved: "), f"{what}: {err[-300:]!r}")
            check(read(os.path.join(d, "ck.bin")) == before, f"{what}: the previous file changed")
            check(masked(read(os.path.join(d, "got.txt"))) == want, f"{what}: report differs from the program's")
            check(sorted(os.listdir(d)) == ["ck.bin", "got.txt", "s.txt", "want.txt"],
                  f"{what}: files {sorted(os.listdir(d))}")


def main():
    killed_and_restarted()
    saved_on_request()
    every_boundary()
    refusals()
    failed_save()
    print("rsexp-mpi restarts:", "FAILED" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
