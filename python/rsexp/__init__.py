"""The Hurst exponent H of a series by rescaled-range (R/S) analysis.

The analysis of the rsexp program, on NumPy arrays: every window of every
length, in quadratic time on all cores, with the figures the program prints;
H over time, window by window (rolling); and what rsexp-baseline tells of H:
a calibrated H with a 95 % interval (interval), whether the order of the
values matters (baseline, against shuffled copies) and whether short memory
explains H (short_memory).

    >>> import rsexp
    >>> series = rsexp.read("examples/nile.txt")
    >>> x, y = rsexp.curve(series)       # log10 n, log10(R/S)
    >>> round(rsexp.hurst(series), 6)
    0.900459
"""
from ._results import Baseline, Interval, ShortMemory
from ._rsexp import __version__, baseline, curve, hurst, interval, read, rolling, short_memory

__all__ = ["Baseline", "Interval", "ShortMemory", "baseline", "curve", "hurst", "interval", "read",
           "rolling", "short_memory"]
