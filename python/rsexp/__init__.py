"""The Hurst exponent H of a series by rescaled-range (R/S) analysis.

The analysis of the rsexp program, on NumPy arrays: every window of every
length, in quadratic time on all cores, with the figures the program prints.

    >>> import rsexp
    >>> series = rsexp.read("examples/nile.txt")
    >>> x, y = rsexp.curve(series)       # log10 n, log10(R/S)
    >>> round(rsexp.hurst(series), 6)
    0.900459
"""
from ._rsexp import __version__, baseline, curve, hurst, read

__all__ = ["baseline", "curve", "hurst", "read"]
