"""The Hurst exponent H of a series by rescaled-range (R/S) analysis."""
import os
from typing import Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

from ._results import Baseline as Baseline
from ._results import Interval as Interval
from ._results import ShortMemory as ShortMemory

__version__: str
__all__ = ["Baseline", "Interval", "ShortMemory", "baseline", "curve", "hurst", "interval", "read",
           "rolling", "short_memory"]

_Array = npt.NDArray[np.float64]

def curve(values: npt.ArrayLike, threads: Optional[int] = None) -> Tuple[_Array, _Array]:
    """The log-log table of the rescaled-range (R/S) analysis of a series.

    For every window length n = 3 ... N, R and S are averaged over all N - n + 1
    windows of n consecutive values, and the point is
    (log10 n, log10(average R / average S)): the figures of the rsexp program's
    report.

    Parameters
    ----------
    values : array_like
        The series: a 1-D sequence or array of at least 4 finite real numbers,
        converted to float64. The work runs on a copy of its own, so a change to
        the array while it runs does not reach the result. A masked array is
        taken as its data when no value is masked.
    threads : int, optional
        Worker threads, at most as many as the processors the process may run
        on: its CPU affinity (os.sched_getaffinity(0)) where the system keeps
        one, else every hardware thread. None uses that many. The result is the
        same, bit for bit, for any count.

    Returns
    -------
    x, y : numpy.ndarray
        Two float64 arrays of N - 2 points: log10 n and log10(R/S). A length at
        which every window is constant gives nan.

    Raises
    ------
    ValueError
        values is not 1-D, has fewer than 4 values, holds nan, inf, None or
        a number beyond the range of float64 (a long double such as 1e400),
        or is a masked array with masked values; or threads is less than 1.
        The message names the first such value by its index.
    TypeError
        values is complex (even with no imaginary part), or threads is not an
        integer.
    MemoryError
        Memory ran out.
    KeyboardInterrupt
        Ctrl-C, which stops the work within a fraction of a second, whatever
        the thread count.

    The work runs without the GIL, so other Python threads go on meanwhile.
    """

def hurst(values: npt.ArrayLike, threads: Optional[int] = None) -> float:
    """The Hurst exponent H of a series by rescaled-range (R/S) analysis.

    H is the least-squares slope of y on x over the table that curve() gives,
    as the rsexp program computes it. It is nan when a point of the table is.
    Parameters, errors and threads are those of curve().
    """

def rolling(
    values: npt.ArrayLike,
    window: int,
    step: int = 1,
    threads: Optional[int] = None,
) -> _Array:
    """H over time: the H of every window of `window` consecutive values.

    Window k (from 0) holds values[k * step : k * step + window] and ends at
    value k * step + window - 1; there are (N - window) // step + 1 of them.
    Each H is the one hurst() gives for that window's values, to the six
    digits the rsexp program prints. Sliding on by one value costs two
    passes over the window rather than a whole analysis, with each window
    length's sums of R and S kept exactly, so the figures are the same bits
    for any thread count, however long the series.

    Parameters
    ----------
    values : array_like
        The series, as for curve().
    window : int
        The values in a window, 4 to N.
    step : int
        The values from one window's start to the next, at least 1. A step
        of window / 4 or more analyses each window afresh.
    threads : int, optional
        Worker threads, as for curve(); each takes a stretch of windows. The
        result is the same for any count.

    Returns
    -------
    numpy.ndarray
        float64, one H a window, in order; nan for a window in which some
        length has only constant windows.

    Raises
    ------
    ValueError
        As for curve(), or window is out of 4 ... N, or step or threads is
        less than 1.
    TypeError
        As for curve(), or window or step is not an integer.
    MemoryError
        Memory ran out.
    KeyboardInterrupt
        Ctrl-C, which stops the work within a fraction of a second (between
        windows, so a window that starts a stretch, analysed afresh, is
        finished first).

    The work runs without the GIL.
    """

def baseline(
    values: npt.ArrayLike,
    count: int = 100,
    block: int = 1,
    seed: int = 0,
    threads: Optional[int] = None,
) -> Baseline:
    """The series' H and whole curve against shuffled copies of its values.

    What rsexp-baseline SERIES prints after the calibrated H, with the same
    figures and sentences: does the order of the values matter? Copy k
    (k = 0 ... count - 1) is the series cut into blocks of `block`
    consecutive values (the last one shorter when N is not a multiple) put in
    a random order drawn from `seed` and k. A shuffle keeps the values and
    destroys the order, and with it memory; a block shuffle keeps the order,
    and so memory, within blocks.

    Two tests compare the series with the copies. The slope test: p is
    (1 + the copies whose H is at or above the series' H) / (count + 1), a
    one-sided p for memory longer than `block` values. The whole-curve test:
    curve_p ranks the series' curve among the copies' by its largest
    distance from their mean at any length, in standard deviations, and the
    band holds 95 % of whole curves, so that the series' curve leaves it
    somewhere exactly when curve_p <= 0.05. A result below 0.05 shows that
    the order matters (memory, short or long, or a trend), not which kind;
    one above it shows nothing, and is no sign that there is no memory.

    The figures are those of rsexp-baseline for the same seed, bit for bit,
    on every platform and thread count.

    Parameters
    ----------
    values : array_like
        The series, as for curve().
    count : int
        The number of copies, 10 to 1,000,000: the limits of every front end
        (rsexp-baseline's --count). Fewer than 10 could not give a p below
        0.1, and fewer than 19 give no 95 % band of the whole curve.
    block : int
        The block length, 1 (every value shuffled) to N // 4.
    seed : int
        0 to 2**64 - 1. The same seed gives the same copies.
    threads : int, optional
        Worker threads, as for curve(); the result is the same for any count.

    Returns
    -------
    Baseline
        The figures as attributes: h, copies (the copies' H), mean, sd, low,
        high, reach, ties, p and verdict for the slope test; x, band
        (N - 2 rows: mean, low, high), curve_p, outside and curve_verdict for
        the whole curve. str() of it is the text rsexp-baseline prints for
        the copies. The whole-curve test keeps every copy's curve,
        count * (N - 2) doubles; beyond 1 GiB of them it is left out, as
        rsexp-baseline leaves it out: band, curve_p and outside are None,
        and curve_verdict says so.

    Raises
    ------
    ValueError
        As for curve(), or count, block or seed is out of its range.
    TypeError
        As for curve(), or count, block or seed is not an integer.
    MemoryError
        Memory ran out.
    KeyboardInterrupt
        Ctrl-C, which stops the work within a fraction of a second.

    The work runs without the GIL.
    """

def interval(
    values: npt.ArrayLike,
    exact: bool = False,
    count: Optional[int] = None,
    seed: int = 0,
    threads: Optional[int] = None,
) -> Interval:
    """A calibrated H and its 95 % interval, for a series taken to be fGn.

    What rsexp-baseline --interval SERIES prints, with the same figures and
    sentences. The H of rescaled-range analysis is biased by an amount that
    depends on the true H and on N, and spreads by 0.03 to 0.1. Fractional
    Gaussian noise (fGn) of true H = 0.30, 0.35, ..., 0.95 at the series' N
    gives the mean, 2.5 % and 97.5 % points of this H at each true H: the
    calibrated H is the true H whose mean is the series' H, and the 95 %
    interval holds the true H whose 2.5 % ... 97.5 % range holds it. Both
    assume the series is fGn, long memory of one H at every scale; an end
    beyond the grid is -inf (0.3 or less) or +inf (0.95 or more).

    The figures come from the table shipped with the library, interpolated
    in log N (beyond its longest N, the longest; note says so), or with
    exact=True are simulated at the series' N: `count` fGn series at each
    true H, drawn from `seed`. A series shorter than the table's shortest N
    is simulated always.

    Parameters
    ----------
    values : array_like
        The series, as for curve().
    exact : bool
        Simulate the figures at this N rather than read the table.
    count : int, optional
        The simulated series at each true H, 10 to 1,000,000 (the limits of
        every front end); None takes 400, as rsexp-baseline does. Used only
        when the figures are simulated.
    seed : int
        0 to 2**64 - 1, for the simulated series.
    threads : int, optional
        Worker threads, as for curve(); the result is the same for any count.

    Returns
    -------
    Interval
        h (the series' H), calibrated, low, high, note, simulated,
        calibration_n (the N of the figures) and series_per_h; str() of it is
        the text rsexp-baseline --interval prints.

    Raises
    ------
    ValueError, TypeError, MemoryError, KeyboardInterrupt
        As for baseline().

    The work runs without the GIL.
    """

def short_memory(
    values: npt.ArrayLike,
    count: int = 100,
    seed: int = 0,
    max_order: Optional[int] = None,
    threads: Optional[int] = None,
) -> ShortMemory:
    """The series' H against copies from an autoregressive model fitted to it.

    What rsexp-baseline --short-memory SERIES prints, with the same figures
    and sentences: does short memory explain H? An AR model of the order of
    least AIC from 0 to max_order is fitted to the series (Yule-Walker), and
    copy k is made from the model driven by the series' own residuals drawn
    in a random order (from `seed` and k). p is (1 + the copies whose H is
    at or above the series' H) / (count + 1): at most 0.05, H is more than
    short memory of that kind gives, a sign of long memory (or a trend);
    above, short memory explains H and long memory is not shown.

    Parameters
    ----------
    values : array_like
        The series, as for curve().
    count : int
        The number of copies, 10 to 1,000,000 (the limits of every front end).
    seed : int
        0 to 2**64 - 1. The same seed gives the same copies.
    max_order : int, optional
        The highest order tried, 0 to N - 1; None takes rsexp-baseline's,
        min(floor(10 log10 N), N // 4).
    threads : int, optional
        Worker threads, as for curve(); the result is the same for any count.

    Returns
    -------
    ShortMemory
        h, order, max_order, phi (the coefficients), copies (their H), mean,
        sd, low, high, reach, ties, p and verdict; str() of it is the text
        rsexp-baseline --short-memory prints.

    Raises
    ------
    ValueError
        As for curve(), or count, seed or max_order is out of its range.
    TypeError, MemoryError, KeyboardInterrupt
        As for baseline().

    The work runs without the GIL.
    """

def read(path: Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]) -> _Array:
    """The series in a text file, read as the rsexp program reads it.

    The text is decimal numbers separated by whitespace. Reading stops at the
    end of the file, at the first place where no number starts, and at a number
    too large or too small for a double; everything read before that is the
    series. Where reading stops short of the end, a UserWarning says where,
    for example ``prices.csv: stopped at line 9: "3,4" is not a number (numbers
    separated by commas? ...); the 7 values before it were read``; a file with
    a header line or commas is best read with NumPy or pandas, a column at a
    time (see the guide).

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The file.

    Returns
    -------
    numpy.ndarray
        The values, float64, as many as the program counts.

    Raises
    ------
    OSError
        The file cannot be opened or read (FileNotFoundError when it is missing,
        IsADirectoryError for a directory). An open or a read that a signal
        interrupts (a FIFO waiting for its writer) goes on once the signal's
        handler has returned, as in Python's own I/O; an exception the handler
        raises comes out instead.
    ValueError
        Reading stopped before the first number, for example
        ``prices.csv: stopped at line 1: "date,price" is not a number (a header?)``.
        (A file with no text at all gives an empty array.)
    MemoryError
        Memory ran out.
    """
