"""The rsexp Python package: the program's figures, threads, errors, the GIL
and Ctrl-C. RSEXP_PROGRAM names the built program to compare with (ctest sets
it); the comparisons are skipped without it."""
import _thread
import ast
import inspect
import os
import pathlib
import signal
import subprocess
import sys
import threading
import time
import tracemalloc
import warnings

import numpy as np
import pytest

import rsexp

ROOT = pathlib.Path(__file__).resolve().parents[2]
NILE = ROOT / "examples" / "nile.txt"
STUBS = ROOT / "python" / "rsexp" / "__init__.pyi"
PROGRAM = os.environ.get("RSEXP_PROGRAM")
needs_program = pytest.mark.skipif(not PROGRAM, reason="RSEXP_PROGRAM is not set")


def walk(n, seed=1):
    return np.cumsum(np.random.default_rng(seed).standard_normal(n))


def processors():
    """The processors this process may run on, as rsexp counts them."""
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0))
    return os.cpu_count() or 1


def runs(n, seed=2):
    """Integer steps with long runs of repeated values."""
    rng = np.random.default_rng(seed)
    return np.repeat(np.cumsum(rng.integers(-3, 4, n)), rng.integers(1, 12, n))[:n].astype(float)


SERIES = {
    "nile": None,  # examples/nile.txt as it is
    "white noise": np.random.default_rng(3).standard_normal(500),
    "random walk": walk(400),
    "walk + 1e9": walk(300, seed=4) + 1e9,
    "repeats": runs(350),
    "repeats + 1e9": runs(200, seed=5) + 1e9,
    "constant": np.full(6, 5.0),
    "four values": np.array([1.0, 2.0, 3.0, 4.0]),
    "1.1 1.1 1.1 2.2": np.array([1.1, 1.1, 1.1, 2.2]),
}


def report_of(series_path, tmp_path):
    """The count, the table lines and the H line of the program's report."""
    report = tmp_path / "report.txt"
    subprocess.run([PROGRAM, str(series_path), str(report)], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, check=True, timeout=120)
    lines = report.read_text().splitlines()
    count = int(lines[0].removeprefix("Number of data points: "))
    first = lines.index("Log(time) Log(R/S)") + 1
    last = lines.index("", first)
    h_line = next(line for line in lines if line.startswith("H = "))
    return count, lines[first:last], h_line


@needs_program
@pytest.mark.parametrize("name", SERIES)
def test_figures_match_the_programs_report(name, tmp_path, capfd):
    if SERIES[name] is None:
        path = NILE
    else:
        path = tmp_path / "series.txt"
        path.write_text("\n".join(repr(float(v)) for v in SERIES[name]) + "\n")
    count, table, h_line = report_of(path, tmp_path)

    series = rsexp.read(path)
    assert series.dtype == np.float64 and series.shape == (count,)
    if SERIES[name] is not None:
        assert series.tobytes() == SERIES[name].tobytes()
    x, y = rsexp.curve(series)
    assert x.dtype == y.dtype == np.float64 and x.shape == y.shape == (count - 2,)
    assert ["%.6g %.6g" % point for point in zip(x, y)] == table
    assert "H = %.6g" % rsexp.hurst(series) == h_line
    assert capfd.readouterr() == ("", "")  # no dots, no messages


@needs_program
@pytest.mark.parametrize("text, values", [
    ("1 2 3.5 4e 5 12abc 7", [1, 2, 3.5, 4, 5, 12]),
    ("3-4 1.2.3 .5 5. +6", [3, -4, 1.2, 0.3, 0.5, 5, 6]),
    ("\t1\r\n2\v3\f4 1,5 6", [1, 2, 3, 4, 1]),
    ("1 2 3 4 5 1e400 6", [1, 2, 3, 4, 5]),
])
def test_read_stops_where_the_program_stops(text, values, tmp_path):
    path = tmp_path / "series.txt"
    path.write_text(text)
    assert rsexp.read(path).tolist() == values
    assert report_of(path, tmp_path)[0] == len(values)


def test_path_kinds_and_conversions_give_the_same_figures():
    series = rsexp.read(NILE)
    x, y = rsexp.curve(series)
    for path in (str(NILE), os.fsencode(NILE)):
        assert rsexp.read(path).tobytes() == series.tobytes()
    float32 = series.astype(np.float32)
    strided = np.repeat(series, 2)[::2]
    big_endian = series.astype(">f8")
    read_only = series.copy()
    read_only.flags.writeable = False
    # A masked array with nothing masked counts as its data.
    unmasked = np.ma.masked_array(series, mask=np.zeros(series.shape, bool))
    for values, same_as in [
        (series.tolist(), series),
        (tuple(series), series),
        (series.astype(np.int64), series),  # the Nile figures are whole numbers
        (float32, float32.astype(np.float64)),
        (strided, series),
        (big_endian, series),
        (read_only, series),
        (unmasked, series),
        (np.ma.masked_array(series), series),
    ]:
        got_x, got_y = rsexp.curve(values)
        want_x, want_y = (x, y) if same_as is series else rsexp.curve(same_as)
        assert got_x.tobytes() == want_x.tobytes() and got_y.tobytes() == want_y.tobytes()


def test_only_arrays_that_need_converting_pass_through_a_numpy_copy():
    # The call's own copy is C++ memory, which tracemalloc does not see; what
    # it sees is a conversion. A nan at the end is found in the call's copy,
    # before the analysis.
    values = np.ones(1_000_000)
    values[-1] = np.nan
    peaks = []
    for given in (values, values.astype(np.float32)):
        tracemalloc.start()
        try:
            with pytest.raises(ValueError, match="is nan"):
                rsexp.curve(given)
            peaks.append(tracemalloc.get_traced_memory()[1])
        finally:
            tracemalloc.stop()
    assert peaks[0] < values.nbytes / 10 <= values.nbytes <= peaks[1], peaks


def test_thread_counts_give_identical_arrays():
    series = walk(3000, seed=6)
    x1, y1 = rsexp.curve(series, threads=1)
    for threads in (2, 7, None, 10**30):
        x, y = rsexp.curve(series, threads=threads)
        assert x.tobytes() == x1.tobytes() and y.tobytes() == y1.tobytes(), threads
    assert rsexp.hurst(series, threads=7) == rsexp.hurst(series, threads=1)


# A long double wider than a double (x87's 80 bits, or 128) holds 1e400 as
# a finite number; where it is a double, as on Windows, there is no such value.
WIDE = np.finfo(np.longdouble).max > np.finfo(np.float64).max
needs_wide = pytest.mark.skipif(not WIDE, reason="long double is a double here")


def beyond_double(sign=1):
    """Five long doubles, the third sign * 1e400, a finite long double that
    is out of the range of a double."""
    values = np.arange(1, 6, dtype=np.longdouble)
    if WIDE:
        values[2] = sign * np.longdouble("1e400")
    return values


@pytest.mark.parametrize("function", [rsexp.curve, rsexp.hurst, rsexp.baseline])
@pytest.mark.parametrize("values, message", [
    # None in a list, which NumPy's float64 would make a nan.
    ([1.0, None, 2.0, 3.0, 4.0], r"values\[1\] is None$"),
    (np.array([1.0, 2.0, 3.0, 4.0, None], dtype=object), r"values\[4\] is None$"),
    # A finite long double that the cast to float64 would make an inf.
    pytest.param(beyond_double(), r"values\[2\] is 1e\+400, out of range of a double$", marks=needs_wide),
    pytest.param(beyond_double(-1), r"values\[2\] is -1e\+400, out of range of a double$",
                 marks=needs_wide),
    pytest.param([1.0, 2.0, 3.0, 4.0, beyond_double()[2]], r"values\[4\] is 1e\+400, out of range",
                 marks=needs_wide),
    # What is nan or inf in the input is said so.
    (np.array([1, 2, np.inf, 4, 5], dtype=np.longdouble), r"values\[2\] is inf$"),
    (np.array([1, 2, 3, np.nan], dtype=object), r"values\[3\] is nan$"),
])
def test_values_that_are_no_finite_double_are_named_as_given(function, values, message):
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # NumPy's overflow warning would come first
        with pytest.raises(ValueError, match=r"values must be finite, and " + message):
            function(values)


@pytest.mark.parametrize("function", [rsexp.curve, rsexp.hurst])
@pytest.mark.parametrize("values, threads, error, message", [
    ([1.0, 2.0, 3.0], None, ValueError, "at least 4 values, not 3"),
    ([], None, ValueError, "at least 4 values, not 0"),
    (np.ones((5, 5)), None, ValueError, "1-D, not 2-D"),
    (7.0, None, ValueError, "1-D, not 0-D"),
    ([1.0, 2.0, np.nan, 4.0], None, ValueError, r"values\[2\] is nan"),
    ([1.0, 2.0, 3.0, 4.0, -np.inf], None, ValueError, r"values\[4\] is -inf"),
    (["1", "x", "3", "4"], None, ValueError, "could not convert"),
    # A view of 2^31 values that takes no memory: refused before any copy.
    (np.broadcast_to(1.0, (2**31,)), None, ValueError, "at most 2147483647 values"),
    ([1.0, 2.0, 3.0, 4.0], 0, ValueError, "threads must be at least 1, not 0"),
    ([1.0, 2.0, 3.0, 4.0], -2, ValueError, "threads must be at least 1, not -2"),
    ([1.0, 2.0, 3.0, 4.0], 2.5, TypeError, "integer"),
    (np.ma.masked_array(np.arange(6.0), mask=[0, 0, 1, 0, 1, 0]), None, ValueError,
     r"values\[2\] is masked; leave masked values out"),
    ([1.0, 2.0, 3.0, 4.0 + 0j], None, TypeError, "real numbers, not complex128"),
    (np.arange(6, dtype=np.complex64), None, TypeError, "real numbers, not complex64"),
])
def test_bad_input_raises(function, values, threads, error, message):
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # an error, not a warning and a half-used input
        with pytest.raises(error, match=message):
            function(values, threads=threads)


@pytest.mark.parametrize("path, error", [
    ("no such file.txt", FileNotFoundError),
    (".", IsADirectoryError),
    ("a\0b", ValueError),
])
def test_read_errors(path, error, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(error) as caught:
        rsexp.read(path)
    if issubclass(error, OSError):
        assert caught.value.filename == path


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="needs RLIMIT_AS")
def test_running_out_of_memory_raises_memory_error():
    # Ten million values fit; the analysis of them, with its own copies of
    # the series, does not fit in the 200 MB left.
    code = """if True:
        import resource, numpy, rsexp
        values = numpy.cumsum(numpy.ones(10_000_000))
        size = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (size + 200_000_000, resource.RLIM_INFINITY))
        for function in (rsexp.curve, rsexp.hurst):
            try:
                function(values)
            except MemoryError:
                print("MemoryError")
    """
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert (done.returncode, done.stdout, done.stderr) == (0, "MemoryError\nMemoryError\n", "")


# About 1.25 billion windows: seconds of work on one thread.
LONG = walk(50_000, seed=7)


def test_other_threads_run_during_a_long_call():
    times = []
    finished = threading.Event()

    def ticker():
        while not finished.is_set():
            times.append(time.perf_counter())
            time.sleep(0.005)

    other = threading.Thread(target=ticker)
    other.start()
    try:
        start = time.perf_counter()
        rsexp.curve(LONG[:30_000], threads=1)
        end = time.perf_counter()
    finally:
        finished.set()
        other.join()
    during = [t for t in times if start < t < end]
    # Holding the GIL would leave the ticker no tick at all.
    assert len(during) >= 10, (len(during), end - start)


@pytest.fixture(scope="module")
def mid_length():
    """A series of about a fifth of a second's work, and its figures."""
    series = walk(20_000, seed=8)
    return series, rsexp.curve(series)


@pytest.mark.parametrize("bad", [np.inf, np.nan])
def test_writes_to_the_array_during_a_call_do_not_reach_it(bad, mid_length):
    series, (want_x, want_y) = mid_length
    values = series.copy()
    positions = np.random.default_rng(9).permutation(len(values))[:20]
    go = threading.Event()
    written = []

    def writer():
        go.wait()
        for i in positions:
            values[i] = bad
            written.append(time.perf_counter())
            time.sleep(0.005)

    other = threading.Thread(target=writer)
    other.start()
    # With a long switch interval, the main thread keeps the GIL until the
    # call lets it go, its copy made and checked: no write comes before.
    interval = sys.getswitchinterval()
    sys.setswitchinterval(100.0)
    try:
        go.set()
        x, y = rsexp.curve(values, threads=2)
        returned = time.perf_counter()
    finally:
        sys.setswitchinterval(interval)
        other.join()
    assert x.tobytes() == want_x.tobytes() and y.tobytes() == want_y.tobytes()
    assert written[0] < returned, "no write during the call"


@pytest.fixture
def sigint_raises():
    """Ctrl-C raises KeyboardInterrupt here, even under a runner that ignores it."""
    before = signal.signal(signal.SIGINT, signal.default_int_handler)
    yield
    signal.signal(signal.SIGINT, before)


@pytest.mark.skipif(sys.platform == "win32", reason="POSIX signals")
@pytest.mark.parametrize("send, threads", [
    ("interrupt_main", 1),
    ("pthread_kill", 1),
    ("kill", 1),
    ("kill", 64),  # as many as the processors, whatever is asked
])
def test_ctrl_c_stops_a_long_call(send, threads, sigint_raises):
    main = threading.get_ident()
    sends = {
        "interrupt_main": _thread.interrupt_main,
        "pthread_kill": lambda: signal.pthread_kill(main, signal.SIGINT),
        "kill": lambda: os.kill(os.getpid(), signal.SIGINT),
    }
    # Uninterrupted, this takes several seconds even on a fast machine: each
    # worker has as many windows as one worker has in LONG.
    workers = min(threads, processors())
    series = LONG if workers == 1 else walk(round(len(LONG) * workers**0.5), seed=7)
    timer = threading.Timer(0.3, sends[send])
    start = time.perf_counter()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            rsexp.curve(series, threads=threads)
        elapsed = time.perf_counter() - start
    finally:
        timer.cancel()
        timer.join()
    assert elapsed < 2.0, elapsed
    # The next call runs as usual.
    assert rsexp.hurst([1.0, 2.0, 3.0, 4.0]) == pytest.approx(1.31688, abs=1e-5)


@pytest.mark.skipif(not hasattr(os, "sched_setaffinity") or not os.path.isdir("/proc/self/task"),
                    reason="needs CPU affinity and /proc")
@pytest.mark.parametrize("cpus", ["all", "one"])
def test_threads_are_at_most_the_processors_the_process_may_use(cpus):
    allowed = os.sched_getaffinity(0)
    use = allowed if cpus == "all" else {min(allowed)}
    # About a tenth of a second's work on each processor.
    series = walk(round(10_000 * len(use)**0.5), seed=10)
    counts = []
    finished = threading.Event()

    def count_threads():
        while not finished.is_set():
            counts.append(len(os.listdir("/proc/self/task")))
            time.sleep(0.001)

    sampler = threading.Thread(target=count_threads)
    sampler.start()
    # The main thread's own affinity, which the workers it starts inherit.
    os.sched_setaffinity(0, use)
    try:
        while not counts:
            time.sleep(0.001)
        before = len(os.listdir("/proc/self/task"))
        for threads in (64, 10**20, None):
            del counts[:]
            rsexp.curve(series, threads=threads)
            assert max(counts) - before == len(use), (threads, counts)
    finally:
        os.sched_setaffinity(0, allowed)
        finished.set()
        sampler.join()


@pytest.mark.skipif(sys.platform == "win32", reason="POSIX threads")
@pytest.mark.parametrize("function", ["hurst", "curve"])
def test_interpreter_exit_during_a_call_in_a_daemon_thread(function):
    # At exit, Python ends a daemon thread that takes the GIL back with
    # pthread_exit, in the middle of the call's work. Whether anything is then
    # done without the GIL shows only some of the time: a few runs.
    code = f"""if True:
        import threading, time, numpy, rsexp
        values = numpy.cumsum(numpy.random.default_rng(1).standard_normal(60_000))
        threading.Thread(target=rsexp.{function}, args=(values,), kwargs={{"threads": 2}},
                         daemon=True).start()
        time.sleep(0.2)
    """
    for _ in range(3):
        done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                              timeout=120)
        assert (done.returncode, done.stderr) == (0, "")


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="POSIX FIFOs")
@pytest.mark.parametrize("waiting_in", ["open", "read"])
@pytest.mark.parametrize("handler_raises", [False, True])
def test_a_signal_while_read_waits_for_a_fifo(waiting_in, handler_raises, tmp_path):
    """As in Python's own I/O, a handler that returns lets the read go on."""
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    main = threading.get_ident()
    handled = []

    class Raised(Exception):
        pass

    def handler(signum, frame):
        handled.append(signum)
        if handler_raises:
            raise Raised

    def writer():
        time.sleep(0.2)
        if waiting_in == "open":
            signal.pthread_kill(main, signal.SIGUSR1)
            time.sleep(0.2)
        # Opened without waiting, so that a reader gone for good leaves no
        # writer waiting for ever.
        while not finished.is_set():
            try:
                fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError:
                time.sleep(0.01)
        else:
            return
        try:
            os.write(fd, b"1 2 3 ")
            if waiting_in == "read":
                time.sleep(0.2)
                signal.pthread_kill(main, signal.SIGUSR1)
                time.sleep(0.2)
            os.write(fd, b"4 5\n")
        except BrokenPipeError:  # the reader has gone
            pass
        finally:
            os.close(fd)

    before = signal.signal(signal.SIGUSR1, handler)
    finished = threading.Event()
    other = threading.Thread(target=writer)
    other.start()
    try:
        if handler_raises:
            with pytest.raises(Raised):
                rsexp.read(fifo)
        else:
            assert rsexp.read(fifo).tolist() == [1, 2, 3, 4, 5]
    finally:
        finished.set()
        other.join()
        signal.signal(signal.SIGUSR1, before)
    assert handled == [signal.SIGUSR1]


def test_stubs_match_the_module():
    """Editors read __init__.pyi: its names, parameters and docstrings are the module's."""
    stub = ast.parse(STUBS.read_text())
    functions = {node.name: node for node in stub.body if isinstance(node, ast.FunctionDef)}
    assert sorted(functions) == sorted(rsexp.__all__)
    for name, node in functions.items():
        runtime = getattr(rsexp, name)
        parameters = inspect.signature(runtime).parameters
        assert [a.arg for a in node.args.args] == list(parameters), name
        defaults = [ast.literal_eval(d) for d in node.args.defaults]
        assert defaults == [p.default for p in parameters.values()
                            if p.default is not inspect.Parameter.empty], name
        assert ast.get_docstring(node) == inspect.getdoc(runtime), name
    assert isinstance(rsexp.__version__, str)


# The shuffled copies, written here from the definitions of the generators
# (SplitMix64 to seed xoshiro256**) and of a draw by rejection, so that the
# module's copies are checked against code that is not theirs.
MASK = 2**64 - 1


def _mix(z):
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
    return z ^ (z >> 31)


def _rotl(x, k):
    return ((x << k) | (x >> (64 - k))) & MASK


class _Xoshiro:
    def __init__(self, seed, stream):
        x = _mix(_mix(seed) ^ stream)
        self.s = []
        for _ in range(4):
            x = (x + 0x9E3779B97F4A7C15) & MASK
            self.s.append(_mix(x))

    def next(self):
        s = self.s
        result = (_rotl((s[1] * 5) & MASK, 7) * 9) & MASK
        t = (s[1] << 17) & MASK
        s[2] ^= s[0]
        s[3] ^= s[1]
        s[1] ^= s[2]
        s[0] ^= s[3]
        s[2] ^= t
        s[3] = _rotl(s[3], 45)
        return result

    def below(self, bound):
        threshold = 2**64 % bound
        while True:
            r = self.next()
            if r >= threshold:
                return r % bound


def _copy(series, block, seed, k):
    blocks = [series[i:i + block] for i in range(0, len(series), block)]
    rng = _Xoshiro(seed, k)
    for i in range(len(blocks), 1, -1):
        j = rng.below(i)
        blocks[i - 1], blocks[j] = blocks[j], blocks[i - 1]
    return np.concatenate(blocks)


@pytest.mark.parametrize("block, seed", [(1, 0), (7, 2**64 - 1), (40, 12345)])
def test_baseline_gives_the_h_of_the_documented_copies(block, seed):
    series = walk(203, seed=8)
    h = rsexp.baseline(series, count=6, block=block, seed=seed)
    assert h.dtype == np.float64 and h.shape == (6,)
    for k in range(6):
        assert h[k] == rsexp.hurst(_copy(series, block, seed, k)), k
    assert rsexp.baseline(series, count=6, block=block, seed=seed, threads=1).tobytes() == \
        h.tobytes()


@needs_program
def test_baseline_gives_the_companion_programs_figures():
    tool = pathlib.Path(PROGRAM).with_name("rsexp-baseline")
    out = subprocess.run([str(tool), "--block", "3", "--seed", "5", str(NILE)],
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, check=True,
                         timeout=120).stdout
    h = rsexp.baseline(rsexp.read(NILE), block=3, seed=5)
    series_h = rsexp.hurst(rsexp.read(NILE))
    reach = int((h >= series_h).sum())
    for line in [f"Mean H of the copies = {h.mean():.6g}",
                 f"Standard deviation = {h.std(ddof=1):.6g}",
                 f"2.5% point = {np.quantile(h, 0.025):.6g}",
                 f"97.5% point = {np.quantile(h, 0.975):.6g}",
                 f"Copies with H at or above the series' H: {reach} of 100",
                 f"p = {(1 + reach) / 101:.6g}"]:
        assert line in out.splitlines(), (line, out)


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(count=0), ValueError, "count must be from 1 to 1000000, not 0"),
    (dict(block=0), ValueError, "block must be from 1 to 25, not 0"),
    (dict(block=26), ValueError, "block must be from 1 to 25, not 26"),
    (dict(seed=-1), ValueError, "seed must be from 0 to 18446744073709551615, not -1"),
    (dict(seed=2**64), ValueError, "seed must be from 0"),
    (dict(count=2.5), TypeError, "integer"),
    (dict(threads=0), ValueError, "threads must be at least 1"),
])
def test_baseline_bad_arguments_raise(kwargs, error, message):
    with pytest.raises(error, match=message):
        rsexp.baseline(np.arange(100.0), **kwargs)


@pytest.mark.skipif(sys.platform == "win32", reason="POSIX signals")
def test_ctrl_c_stops_a_baseline(sigint_raises):
    timer = threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT))
    start = time.perf_counter()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            rsexp.baseline(walk(5000, seed=9), count=10000)
        elapsed = time.perf_counter() - start
    finally:
        timer.cancel()
        timer.join()
    assert elapsed < 2.0, elapsed


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="no /dev/full")
def test_python_m_rsexp_into_a_full_device(tmp_path):
    """The result cannot go out: one line and status 1, not the traceback of
    the interpreter's flush at exit and its status 120. (test_main.py has
    the runs that go well and the files that cannot be read.)"""
    with open("/dev/full", "wb") as full:
        r = subprocess.run([sys.executable, "-m", "rsexp", str(NILE)], cwd=tmp_path,
                           stdin=subprocess.DEVNULL, stdout=full, stderr=subprocess.PIPE, timeout=120)
    assert (r.returncode, r.stderr.decode()) == (
        1, "python -m rsexp: cannot write the result: No space left on device\n")
