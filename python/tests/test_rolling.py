"""rsexp.rolling: the H of every window against the window's own analysis,
steps, threads, arguments, the GIL and Ctrl-C. The helpers and the Ctrl-C
fixture are test_rsexp's."""
import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import rsexp
from test_rsexp import NILE, needs_program, processors, report_of, sigint_raises, walk  # noqa: F401


def g(value):
    return "%.6g" % value


@pytest.fixture(scope="module")
def nile():
    return rsexp.read(NILE)


def test_every_window_of_the_nile_has_its_own_h(nile):
    h = rsexp.rolling(nile, 50)
    assert h.dtype == np.float64 and h.shape == (51,)
    assert [g(v) for v in h] == [g(rsexp.hurst(nile[k:k + 50])) for k in range(51)]


@needs_program
@pytest.mark.parametrize("k", [0, 1, 23, 50])
def test_a_window_has_the_h_the_program_prints_for_its_values(k, nile, tmp_path):
    path = tmp_path / "window.txt"
    path.write_text("\n".join(repr(float(v)) for v in nile[k:k + 50]) + "\n")
    count, _, h_line = report_of(path, tmp_path)
    assert count == 50
    assert f"H = {g(rsexp.rolling(nile, 50)[k])}" == h_line


@pytest.mark.parametrize("n, window, step, windows", [
    (3000, 200, 1, 2801),
    (3000, 200, 3, 934),  # the last window ends 2 values short of the end
    (3000, 200, 49, 58),  # slides: under a quarter of the window
    (3000, 200, 50, 57),  # each window afresh
    (3000, 200, 2801, 1),
    (3000, 200, 10**6, 1),
    (3000, 3000, 1, 1),
    (7, 4, 2, 2),
])
def test_a_step_takes_every_step_th_window_of_step_one(n, window, step, windows):
    series = walk(n, seed=20)
    every = rsexp.rolling(series, window, threads=1)
    h = rsexp.rolling(series, window, step=step)
    assert h.shape == (windows,)
    # The same bits as step 1's, whether sliding or afresh.
    assert h.tobytes() == every[::step].tobytes()
    assert g(h[-1]) == g(rsexp.hurst(series[(windows - 1) * step:(windows - 1) * step + window]))


def test_windows_of_constant_stretches_are_nan():
    series = np.concatenate([np.full(30, 2.0), walk(30, seed=21)])
    h = rsexp.rolling(series, 10, step=5)
    assert np.isnan(h[:5]).all() and not np.isnan(h[5:]).any()
    assert g(h[-1]) == g(rsexp.hurst(series[-10:]))


def test_thread_counts_give_identical_bytes():
    series = walk(3000, seed=22)
    for window, step in ((200, 1), (200, 7), (40, 13)):
        one = rsexp.rolling(series, window, step=step, threads=1)
        for threads in (2, 3, 7, None, 10**30):
            h = rsexp.rolling(series, window, step=step, threads=threads)
            assert h.tobytes() == one.tobytes(), (window, step, threads)


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(window=3), ValueError, "window must be from 4 to the number of values, 100, not 3$"),
    (dict(window=101), ValueError, "window must be from 4 to the number of values, 100, not 101$"),
    (dict(window=-1), ValueError, "not -1$"),
    (dict(window=2**70), ValueError, "not 1180591620717411303424$"),
    (dict(window=50.0), TypeError, "integer"),
    (dict(window="50"), TypeError, "integer"),
    (dict(window=None), TypeError, "integer"),
    (dict(window=50, step=0), ValueError, "step must be at least 1, not 0$"),
    (dict(window=50, step=-2**70), ValueError,
     "step must be at least 1, not -1180591620717411303424$"),
    (dict(window=50, step=1.5), TypeError, "integer"),
    (dict(window=50, threads=0), ValueError, "threads must be at least 1, not 0"),
    (dict(window=50, threads=2.0), TypeError, "integer"),
    (dict(), TypeError, "window"),
])
def test_arguments_out_of_range_raise(kwargs, error, message, nile):
    with pytest.raises(error, match=message):
        rsexp.rolling(nile, **kwargs)


def test_values_are_checked_as_for_curve():
    # The values first: their error, not the window's.
    with pytest.raises(ValueError, match="at least 4 values, not 3"):
        rsexp.rolling([1.0, 2.0, 3.0], 4)
    with pytest.raises(ValueError, match=r"values\[5\] is nan"):
        rsexp.rolling([1.0, 2.0, 3.0, 4.0, 5.0, np.nan], 4)
    with pytest.raises(ValueError, match="1-D, not 2-D"):
        rsexp.rolling(np.ones((5, 5)), 4)
    with pytest.raises(TypeError, match="real numbers"):
        rsexp.rolling(np.arange(6, dtype=complex), 4)
    series = walk(60, seed=23)
    assert rsexp.rolling(series.tolist(), 20).tobytes() == rsexp.rolling(series, 20).tobytes()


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
        rsexp.rolling(walk(10_000, seed=24), 200, threads=1)
        end = time.perf_counter()
    finally:
        finished.set()
        other.join()
    during = [t for t in times if start < t < end]
    assert len(during) >= 10, (len(during), end - start)


@pytest.mark.skipif(sys.platform == "win32", reason="POSIX signals")
@pytest.mark.parametrize("threads", [1, 64])
def test_ctrl_c_stops_a_long_call(threads, sigint_raises):  # noqa: F811
    # Uninterrupted, each worker has seconds of windows: 49,001 windows of
    # 1,000 values.
    workers = min(threads, processors())
    series = walk(49_001 * workers + 999, seed=25)
    timer = threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT))
    start = time.perf_counter()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            rsexp.rolling(series, 1000, threads=threads)
        elapsed = time.perf_counter() - start
    finally:
        timer.cancel()
        timer.join()
    assert elapsed < 2.0, elapsed
    assert g(rsexp.rolling([1.0, 2.0, 3.0, 4.0], 4)[0]) == "1.31688"


@pytest.mark.skipif(sys.platform == "win32", reason="POSIX threads")
def test_interpreter_exit_during_a_call_in_a_daemon_thread():
    code = """if True:
        import threading, time, numpy, rsexp
        values = numpy.cumsum(numpy.random.default_rng(1).standard_normal(60_000))
        threading.Thread(target=rsexp.rolling, args=(values, 1000), kwargs={"threads": 2},
                         daemon=True).start()
        time.sleep(0.2)
    """
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=120)
    assert (done.returncode, done.stderr) == (0, "")
