"""What the rsexp-mpi test scripts share: checks that collect failures, the
report with its time figures masked, random-walk series, reading a file."""
import random
import re

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def masked(data):
    return re.sub(rb"Time taken: [0-9.e+-]+ seconds", b"Time taken: T seconds", data)


def walk(n, seed, offset=0, step=lambda r: r.gauss(0, 1)):
    r = random.Random(seed)
    x, out = offset, []
    for _ in range(n):
        x += step(r)
        out.append(repr(x))
    return "\n".join(out) + "\n"


def read(path):
    with open(path, "rb") as f:
        return f.read()
