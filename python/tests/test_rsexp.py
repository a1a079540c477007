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
    for values, same_as in [
        (series.tolist(), series),
        (tuple(series), series),
        (series.astype(np.int64), series),  # the Nile figures are whole numbers
        (float32, float32.astype(np.float64)),
        (strided, series),
        (big_endian, series),
        (read_only, series),
    ]:
        got_x, got_y = rsexp.curve(values)
        want_x, want_y = (x, y) if same_as is series else rsexp.curve(same_as)
        assert got_x.tobytes() == want_x.tobytes() and got_y.tobytes() == want_y.tobytes()


def test_only_arrays_that_need_converting_are_copied():
    # A nan at the end is found after any conversion, before the analysis.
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
])
def test_bad_input_raises(function, values, threads, error, message):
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


@pytest.fixture
def sigint_raises():
    """Ctrl-C raises KeyboardInterrupt here, even under a runner that ignores it."""
    before = signal.signal(signal.SIGINT, signal.default_int_handler)
    yield
    signal.signal(signal.SIGINT, before)


@pytest.mark.skipif(sys.platform == "win32", reason="POSIX signals")
@pytest.mark.parametrize("send", ["interrupt_main", "pthread_kill", "kill"])
def test_ctrl_c_stops_a_long_call(send, sigint_raises):
    main = threading.get_ident()
    sends = {
        "interrupt_main": _thread.interrupt_main,
        "pthread_kill": lambda: signal.pthread_kill(main, signal.SIGINT),
        "kill": lambda: os.kill(os.getpid(), signal.SIGINT),
    }
    timer = threading.Timer(0.3, sends[send])
    start = time.perf_counter()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            # Uninterrupted, this takes several seconds even on a fast machine.
            rsexp.curve(LONG, threads=1)
        elapsed = time.perf_counter() - start
    finally:
        timer.cancel()
        timer.join()
    assert elapsed < 2.0, elapsed
    # The next call runs as usual.
    assert rsexp.hurst([1.0, 2.0, 3.0, 4.0]) == pytest.approx(1.31688, abs=1e-5)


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
