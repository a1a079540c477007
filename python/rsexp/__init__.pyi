"""The Hurst exponent H of a series by rescaled-range (R/S) analysis."""
import os
from typing import Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str
__all__ = ["curve", "hurst", "read"]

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
        values is not 1-D, has fewer than 4 values, holds nan or inf or is a
        masked array with masked values; or threads is less than 1.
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
