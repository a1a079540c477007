"""The rsexp Python package: the program's figures, threads, errors, the GIL
and Ctrl-C. RSEXP_PROGRAM names the built program to compare with (ctest sets
it); the comparisons are skipped without it."""
import _thread
import ast
import inspect
import os
import pathlib
import re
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
@pytest.mark.parametrize("text, values, stops", [
    ("1 2 3.5 4e 5 12abc 7", [1, 2, 3.5, 4, 5, 12], True),
    ("3-4 1.2.3 .5 5. +6", [3, -4, 1.2, 0.3, 0.5, 5, 6], False),
    ("\t1\r\n2\v3\f4 1,5 6", [1, 2, 3, 4, 1], True),
    ("1 2 3 4 5 1e400 6", [1, 2, 3, 4, 5], True),
])
def test_read_stops_where_the_program_stops(text, values, stops, tmp_path):
    path = tmp_path / "series.txt"
    path.write_text(text)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        assert rsexp.read(path).tolist() == values
    assert [("stopped at line" in str(w.message)) for w in caught] == ([True] if stops else [])
    assert report_of(path, tmp_path)[0] == len(values)


@pytest.mark.parametrize("text, says", [
    ("date,price\n2020-01-02,3.5\n",
     'stopped at line 1: "date,price" is not a number \\(a header\\?\\)'),
    ("# prices\n1\n", 'stopped at line 1: "# prices" is not a number'),
    ("\n\n  x\n", 'stopped at line 3: "x" is not a number$'),
])
def test_read_says_where_it_stopped_before_any_number(text, says, tmp_path):
    path = tmp_path / "prices.csv"
    path.write_text(text)
    with pytest.raises(ValueError, match=f"^{re.escape(str(path))}: {says}"):
        rsexp.read(path)


def test_read_warns_where_it_stopped_after_numbers(tmp_path):
    path = tmp_path / "series.txt"
    path.write_text("1\n2\n3\n4,5\n6\n")
    with pytest.warns(UserWarning) as caught:
        assert rsexp.read(path).tolist() == [1, 2, 3, 4]
    assert [str(w.message) for w in caught] == [
        f'{path}: stopped at line 4: "4,5" is not a number (numbers separated by commas? only '
        "white space separates them); the 4 values before it were read"]
    path.write_text("1 2\n3\n")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert rsexp.read(path).tolist() == [1, 2, 3]
        assert rsexp.read(NILE).size == 100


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


@pytest.mark.parametrize("function", [rsexp.curve, rsexp.hurst, rsexp.baseline, rsexp.interval,
                                      rsexp.short_memory])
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


@pytest.mark.parametrize("function", [rsexp.curve, rsexp.hurst, rsexp.baseline, rsexp.interval,
                                      rsexp.short_memory])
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
    # The result classes are the package's own, imported into the stubs.
    classes = {alias.asname for node in stub.body if isinstance(node, ast.ImportFrom)
               and node.module == "_results" for alias in node.names}
    assert sorted([*functions, *classes]) == sorted(rsexp.__all__)
    for name in classes:
        assert getattr(rsexp, name).__module__ == "rsexp._results", name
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
    result = rsexp.baseline(series, count=10, block=block, seed=seed)
    assert isinstance(result, rsexp.Baseline)
    h = result.copies
    assert h.dtype == np.float64 and h.shape == (10,)
    for k in range(10):
        assert h[k] == rsexp.hurst(_copy(series, block, seed, k)), k
    assert result.h == rsexp.hurst(series)
    assert (result.n, result.count, result.block, result.seed) == (203, 10, block, seed)
    one = rsexp.baseline(series, count=10, block=block, seed=seed, threads=1)
    assert one.copies.tobytes() == h.tobytes() and one.band.tobytes() == result.band.tobytes()


BASELINE_TOOL = pathlib.Path(PROGRAM).with_name("rsexp-baseline") if PROGRAM else None


def tool_lines(path, *options, curves=None):
    """What rsexp-baseline prints for the series at `path`."""
    command = [str(BASELINE_TOOL), *options]
    if curves is not None:
        command += ["--curves", str(curves)]
    done = subprocess.run(command + [str(path)], stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=300)
    assert (done.returncode, done.stderr) == (0, ""), done.stderr
    return done.stdout.splitlines()


def as_tool_says(lines):
    """The module's lines as the program words them: the one line that names
    the program's option says exact=True for --exact."""
    return [line.replace("exact=True computes", "--exact computes") for line in lines]


def g(value):
    return "%.6g" % value


# The series against the program, each with options in the program's words and
# in the module's.
TOOL_SERIES = {
    "nile": None,
    "white noise": SERIES["white noise"],
    "repeats": SERIES["repeats"],
    "constant": np.full(40, 5.0),  # H is nan: nothing to compare
}
TOOL_RUNS = [
    ([], {}),
    (["--count", "40", "--block", "3", "--seed", "5"], dict(count=40, block=3, seed=5)),
    (["--count", "12", "--seed", "18446744073709551615"], dict(count=12, seed=2**64 - 1)),
]


def series_file(name, tmp_path):
    if TOOL_SERIES[name] is None:
        return NILE
    path = tmp_path / "series.txt"
    path.write_text("\n".join(repr(float(v)) for v in TOOL_SERIES[name]) + "\n")
    return path


@needs_program
@pytest.mark.parametrize("name", TOOL_SERIES)
@pytest.mark.parametrize("options, kwargs", TOOL_RUNS)
def test_baseline_and_interval_give_the_programs_text_and_figures(name, options, kwargs,
                                                                  tmp_path):
    path = series_file(name, tmp_path)
    curves = tmp_path / "curves.txt"
    said = tool_lines(path, *options, curves=curves)
    series = rsexp.read(path)
    result = rsexp.baseline(series, **kwargs)
    calibrated = rsexp.interval(series)
    # The program's default run is the interval's lines, then the copies'.
    assert as_tool_says(calibrated.lines) + list(result.lines[2:]) == said
    assert str(result) == "\n".join(result.lines)
    assert result.lines[:2] == calibrated.lines[:2]

    # The attributes are the figures in the lines, computed here from the
    # copies' H where they can be.
    h = result.copies
    assert np.array_equal(result.h, rsexp.hurst(series), equal_nan=True)
    assert result.n == len(series)
    counted = h[~np.isnan(h)]
    assert result.counted == len(counted)
    if len(counted):
        assert f"Mean H of the copies = {g(result.mean)}" in said
        assert g(result.mean) == g(counted.mean())
        assert g(result.sd) == g(counted.std(ddof=1))
        assert (g(result.low), g(result.high)) == (g(np.quantile(counted, 0.025)),
                                                   g(np.quantile(counted, 0.975)))
    if not np.isnan(result.h) and len(counted):
        tie = 1e-9 * max(abs(result.h), 1.0)
        assert result.reach == int((counted >= result.h - tie).sum())
        assert result.ties == int((abs(counted - result.h) <= tie).sum())
        assert result.p == (1 + result.reach) / (len(counted) + 1)
        assert f"p = {g(result.p)}" in said
    if np.isnan(result.h):
        # Nothing to rank, by slope or by curve: one line says why, for both.
        assert not [line for line in said if line.startswith("Whole-curve")]
        assert result.verdict == result.curve_verdict == \
            "H is not a number, so it cannot be compared with the copies."
    else:
        assert said[said.index(f"Whole-curve p = {g(result.curve_p)}") - 1] == result.verdict
    assert said[-1] == result.curve_verdict
    # The band is the one --curves writes, length by length.
    written = [line for line in curves.read_text().splitlines() if not line.startswith("#")]
    assert result.x.tobytes() == rsexp.curve(series)[0].tobytes()
    assert result.band.shape == (len(series) - 2, 3) and result.band.dtype == np.float64
    assert [" ".join(map(g, (x, *row))) for x, row in zip(result.x, result.band)] == written
    inside = (result.band[:, 1] <= rsexp.curve(series)[1]) & \
        (rsexp.curve(series)[1] <= result.band[:, 2])
    if result.count >= 19 and not np.isnan(result.h):
        assert result.outside == int((~inside).sum())
        assert (result.outside > 0) == (result.curve_p <= 0.05)

    # The interval's attributes are its lines' figures.
    ends = {-np.inf: "0.3 or less", np.inf: "0.95 or more"}
    interval_line = "95% interval: {} to {}".format(
        ends.get(calibrated.low, g(calibrated.low)), ends.get(calibrated.high, g(calibrated.high)))
    assert interval_line in said
    assert calibrated.note in said
    assert np.array_equal(calibrated.h, result.h, equal_nan=True) and calibrated.n == result.n


@needs_program
@pytest.mark.parametrize("name", ["nile", "white noise"])
@pytest.mark.parametrize("options, kwargs", [
    (["--exact", "--count", "20", "--seed", "7"], dict(exact=True, count=20, seed=7)),
    ([], dict(count=30)),  # a count that only a simulation would use
])
def test_interval_gives_the_programs_text(name, options, kwargs, tmp_path):
    path = series_file(name, tmp_path)
    result = rsexp.interval(rsexp.read(path), **kwargs)
    assert isinstance(result, rsexp.Interval)
    assert as_tool_says(result.lines) == tool_lines(path, "--interval", *options)
    simulated = kwargs.get("exact", False)
    assert result.simulated == simulated
    assert f"N = {result.calibration_n}." in result.note
    if simulated:
        assert result.calibration_n == len(rsexp.read(path))
        assert result.series_per_h == kwargs["count"]
    calibrated = result.lines[2]
    if np.isinf(result.calibrated):
        assert calibrated == ("Calibrated H: above 0.95" if result.calibrated > 0 else
                              "Calibrated H: below 0.3")
    else:
        assert calibrated == f"Calibrated H = {g(result.calibrated)}"
    assert result.low <= result.high or np.isnan(result.low)


@needs_program
@pytest.mark.parametrize("name", ["nile", "white noise", "repeats"])
@pytest.mark.parametrize("options, kwargs", [
    ([], {}),
    (["--count", "30", "--seed", "3"], dict(count=30, seed=3)),
])
def test_short_memory_gives_the_programs_text(name, options, kwargs, tmp_path):
    path = series_file(name, tmp_path)
    series = rsexp.read(path)
    result = rsexp.short_memory(series, **kwargs)
    assert isinstance(result, rsexp.ShortMemory)
    said = tool_lines(path, "--short-memory", *options)
    assert list(result.lines) == said
    assert said[-1] == result.verdict
    assert result.phi.shape == (result.order,) and result.order <= result.max_order
    model = f"Model: AR({result.order}), the order of least AIC from 0 to {result.max_order}"
    assert said[2].startswith(model)
    assert said[2].endswith(", no coefficients" if result.order == 0 else
                            ", coefficients " + ", ".join(map(g, result.phi)))
    assert result.copies.shape == (kwargs.get("count", 100),)
    assert result.p == (1 + result.reach) / (result.counted + 1)
    # The default order is the program's, and a lower one is kept to.
    assert result.max_order == min(int(10 * np.log10(len(series)) + 1e-9), len(series) // 4)
    capped = rsexp.short_memory(series, count=10, max_order=1)
    assert capped.max_order <= 1 and capped.order <= 1


def test_results_are_the_same_for_any_thread_count():
    series = walk(300, seed=11)
    for call in (lambda t: rsexp.baseline(series, count=25, threads=t),
                 lambda t: rsexp.short_memory(series, count=25, threads=t),
                 lambda t: rsexp.interval(series, exact=True, count=10, threads=t)):
        one, three = call(1), call(3)
        assert one.lines == three.lines
        for name in ("copies", "band", "phi"):
            if hasattr(one, name):
                assert getattr(one, name).tobytes() == getattr(three, name).tobytes(), name


def test_fewer_than_19_copies_give_no_band():
    result = rsexp.baseline(rsexp.read(NILE), count=18)
    assert np.isnan(result.band[:, 1:]).all() and not np.isnan(result.band[:, 0]).any()
    assert result.outside == 0
    assert result.curve_verdict.startswith("Too few copies for a 95% band of the whole curve")
    assert result.curve_p == pytest.approx(1 / 19)  # the farthest curve of 19
    assert not np.isnan(rsexp.baseline(rsexp.read(NILE), count=19).band).any()


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="needs RLIMIT_AS and /proc")
def test_copies_whose_curves_would_not_fit_keep_no_curves():
    # A million copies of 136 values keep 134e6 curve points, just under the
    # whole-curve test's 1 GiB, and ask for them at once: in 500 MB of
    # address space the call fails at the start. Of 137 values they would be
    # just over it: the test is left out and nothing big is asked for, so
    # the copies are computed until Ctrl-C. Computed to the end, that would
    # take minutes; the lines that say the test was left out are the
    # program's (verdict.h), which the tool's run prints too.
    code = """if True:
        import os, resource, signal, threading, numpy, rsexp
        walk = numpy.cumsum(numpy.random.default_rng(13).standard_normal(137))
        size = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (size + 500_000_000, resource.RLIM_INFINITY))
        signal.signal(signal.SIGINT, signal.default_int_handler)
        for n in (136, 137):
            timer = threading.Timer(1.0, lambda: os.kill(os.getpid(), signal.SIGINT))
            timer.start()
            try:
                rsexp.baseline(walk[:n], count=1_000_000, threads=2)
                print(n, "done")
            except MemoryError:
                print(n, "MemoryError")
            except KeyboardInterrupt:
                print(n, "interrupted")
            timer.cancel()
            timer.join()
    """
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert (done.returncode, done.stdout, done.stderr) == (
        0, "136 MemoryError\n137 interrupted\n", "")


# One rule for every count of copies or simulated series: the program's.
@pytest.mark.parametrize("call", [
    lambda v, **k: rsexp.baseline(v, **k),
    lambda v, **k: rsexp.short_memory(v, **k),
    lambda v, **k: rsexp.interval(v, exact=True, **k),
], ids=["baseline", "short_memory", "interval"])
@pytest.mark.parametrize("kwargs, error, message", [
    (dict(count=9), ValueError, "count must be from 10 to 1000000, not 9"),
    (dict(count=0), ValueError, "count must be from 10 to 1000000, not 0"),
    (dict(count=-5), ValueError, "count must be from 10 to 1000000, not -5"),
    (dict(count=1_000_001), ValueError, "count must be from 10 to 1000000, not 1000001"),
    (dict(count=2**70), ValueError, "count must be from 10 to 1000000, not 1180591620717411303424"),
    (dict(count=2.5), TypeError, "integer"),
    (dict(count="100"), TypeError, "integer"),
    (dict(seed=-1), ValueError, "seed must be from 0 to 18446744073709551615, not -1"),
    (dict(seed=2**64), ValueError, "seed must be from 0"),
    (dict(seed=1.0), TypeError, "integer"),
    (dict(threads=0), ValueError, "threads must be at least 1"),
])
def test_counts_seeds_and_threads_out_of_range_raise(call, kwargs, error, message):
    with pytest.raises(error, match=message):
        call(np.arange(100.0), **kwargs)


@pytest.mark.parametrize("call, error, message", [
    (lambda: rsexp.baseline(np.arange(100.0), block=0), ValueError,
     "block must be from 1 to 25, not 0"),
    (lambda: rsexp.baseline(np.arange(100.0), block=26), ValueError,
     "block must be from 1 to 25, not 26"),
    (lambda: rsexp.baseline(np.arange(7.0), block=2), ValueError,
     "block must be from 1 to 1, not 2"),
    (lambda: rsexp.short_memory(np.arange(100.0), max_order=-1), ValueError,
     "max_order must be from 0 to 99, not -1"),
    (lambda: rsexp.short_memory(np.arange(100.0), max_order=100), ValueError,
     "max_order must be from 0 to 99, not 100"),
    (lambda: rsexp.short_memory(np.arange(100.0), max_order=1.5), TypeError, "integer"),
    (lambda: rsexp.interval(np.arange(100.0), exact=np.array([1, 2])), ValueError, "ambiguous"),
])
def test_other_arguments_out_of_range_raise(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_the_smallest_and_largest_arguments_are_taken():
    series = walk(100, seed=12)
    assert rsexp.baseline(series, count=10, block=25, seed=2**64 - 1).copies.shape == (10,)
    assert rsexp.short_memory(series, count=10, max_order=99).max_order <= 99
    assert rsexp.short_memory(series, count=10, max_order=0).order == 0
    # The table is not simulated, whatever the count, unless asked.
    assert not rsexp.interval(walk(5000), count=10).simulated


# Ten copies, or ten fGn series at each of the 14 true H, of 30,000 values:
# about a second each. (Many short copies would take as long, but baseline()
# keeps every copy's curve.)
@pytest.mark.skipif(sys.platform == "win32", reason="POSIX signals")
@pytest.mark.parametrize("call", [
    lambda: rsexp.baseline(walk(30_000, seed=9), count=10),
    lambda: rsexp.short_memory(walk(30_000, seed=9), count=10),
    lambda: rsexp.interval(walk(30_000, seed=9), exact=True, count=10),
], ids=["baseline", "short_memory", "interval"])
def test_ctrl_c_stops_the_tests_of_memory(call, sigint_raises):
    timer = threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT))
    start = time.perf_counter()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            call()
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
