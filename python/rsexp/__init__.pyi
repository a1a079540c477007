"""The Hurst exponent H of a series by rescaled-range (R/S) analysis."""
import os
from typing import Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str
__all__ = ["baseline", "curve", "hurst", "read"]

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

def baseline(
    values: npt.ArrayLike,
    count: int = 100,
    block: int = 1,
    seed: int = 0,
    threads: Optional[int] = None,
) -> _Array:
    """The H of shuffled copies of a series: what the same values give without memory.

    Copy k (k = 0 ... count - 1) is the series cut into blocks of `block`
    consecutive values (the last one shorter when N is not a multiple) put in
    a random order drawn from `seed` and k. A shuffle keeps the values and
    destroys the order, and with it memory; a block shuffle keeps the order,
    and so memory, within blocks. The figures are those of the rsexp-baseline
    program for the same seed, bit for bit, on every platform: compare
    hurst(values) with them, as it does. For example the share of copies whose
    H is at least the series' H, (1 + that count) / (count + 1), is a one-sided
    p-value for memory longer than `block` values.

    Parameters
    ----------
    values : array_like
        The series, as for curve().
    count : int
        The number of copies, 1 to 1,000,000.
    block : int
        The block length, 1 (every value shuffled) to N // 4.
    seed : int
        0 to 2**64 - 1. The same seed gives the same copies.
    threads : int, optional
        Worker threads, as for curve(); the result is the same for any count.

    Returns
    -------
    numpy.ndarray
        The count H values, float64, in copy order.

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

def read(path: Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]) -> _Array:
    """The series in a text file, read as the rsexp program reads it.

    The text is decimal numbers separated by whitespace. Reading stops without
    an error at the end of the file, at the first place where no number starts,
    and at a number too large or too small for a double; everything read before
    that is the series.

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
    MemoryError
        Memory ran out.
    """
