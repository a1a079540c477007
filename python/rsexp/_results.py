"""The results of baseline(), interval() and short_memory(): the figures and
sentences of rsexp-baseline, as attributes, and its lines as str(result)."""
from __future__ import annotations

from dataclasses import dataclass
from typing import TYPE_CHECKING, Optional, Tuple

if TYPE_CHECKING:
    import numpy as np
    import numpy.typing as npt

    _Array = npt.NDArray[np.float64]


class _Lines:
    """str() is the text rsexp-baseline prints, line by line; repr() the headline figures."""

    lines: Tuple[str, ...]

    def __str__(self) -> str:
        return "\n".join(self.lines)

    def _headline(self, **figures: object) -> str:
        shown = ", ".join(f"{name}={value!r}" for name, value in figures.items())
        return f"{type(self).__name__}({shown})"


# eq=False: the arrays would make == ambiguous, and the objects stay hashable
# by identity.
@dataclass(frozen=True, eq=False)
class Baseline(_Lines):
    """The series' H and whole curve against shuffled copies of its values.

    Attributes
    ----------
    n : int
        The number of values.
    h : float
        The series' H, as hurst() gives it.
    count, block, seed : int
        The copies asked for: `count` copies shuffled in blocks of `block`
        values from `seed`.
    copies : numpy.ndarray
        The copies' H, float64, in copy order.
    counted : int
        The copies whose H is a number, over which the figures below are taken.
    mean, sd, low, high : float
        The copies' mean H, standard deviation (divisor counted - 1), and
        2.5 % and 97.5 % points.
    reach : int
        The copies whose H is at or above the series' H, ties included.
    ties : int
        The copies whose H ties with the series' H: within 1e-9 of
        max(|H|, 1), so close that rounding, not the order of the values, is
        all that tells them apart.
    p : float
        The slope test's one-sided p, (1 + reach) / (counted + 1).
    verdict : str
        What the slope test found, and what it cannot tell; or why H cannot
        be compared with the copies (H or every copy's H is not a number).
    x : numpy.ndarray
        log10 n of the curve's N - 2 lengths, as curve() gives it.
    band : numpy.ndarray or None
        N - 2 rows of three columns: at each length, the mean log10(R/S) of
        the series and its copies, and the low and high edges of the band
        that the series' curve leaves somewhere exactly when curve_p <= 0.05
        (nan with fewer than 19 copies, which cannot give a 95 % band).
        None when the whole-curve test was left out: it keeps every copy's
        curve, count * (N - 2) doubles, and stops at 1 GiB of them.
    curve_p : float or None
        The whole-curve test's p: where the series' curve ranks among the
        copies' by its largest distance from the mean in standard deviations.
        None when the test was left out.
    outside : int or None
        The lengths at which the series' curve is outside the band; None
        when the test was left out.
    curve_verdict : str
        What the whole-curve test found, and what it cannot tell; or that it
        was left out, as the curves would not fit in memory; or, as verdict,
        why H cannot be compared with the copies.
    lines : tuple of str
        The lines rsexp-baseline prints for the copies (str() joins them).
    """

    n: int
    h: float
    count: int
    block: int
    seed: int
    copies: _Array
    counted: int
    mean: float
    sd: float
    low: float
    high: float
    reach: int
    ties: int
    p: float
    verdict: str
    x: _Array
    band: Optional[_Array]
    curve_p: Optional[float]
    outside: Optional[int]
    curve_verdict: str
    lines: Tuple[str, ...]

    def __repr__(self) -> str:
        return self._headline(n=self.n, h=self.h, count=self.count, block=self.block,
                              p=self.p, curve_p=self.curve_p)


@dataclass(frozen=True, eq=False)
class Interval(_Lines):
    """A calibrated H and its 95 % interval, for a series taken to be
    fractional Gaussian noise.

    Attributes
    ----------
    n : int
        The number of values.
    h : float
        The series' H, as hurst() gives it.
    calibrated : float
        The true H whose mean estimate at this N is h: -inf below the grid
        of true H (0.30 to 0.95), +inf above it.
    low, high : float
        The 95 % interval of the true H, -inf or +inf for an end beyond the
        grid.
    note : str
        What the figures assume, and where they came from.
    simulated : bool
        True when the figures were simulated at n (exact=True, or a series
        shorter than the table's shortest), False when they came from the
        table.
    calibration_n : int
        The N of the figures: n, or the table's longest N for a longer series.
    series_per_h : int
        The simulated series at each true H behind the figures.
    lines : tuple of str
        The lines rsexp-baseline --interval prints (str() joins them).
    """

    n: int
    h: float
    calibrated: float
    low: float
    high: float
    note: str
    simulated: bool
    calibration_n: int
    series_per_h: int
    lines: Tuple[str, ...]

    def __repr__(self) -> str:
        return self._headline(n=self.n, h=self.h, calibrated=self.calibrated, low=self.low,
                              high=self.high)


@dataclass(frozen=True, eq=False)
class ShortMemory(_Lines):
    """The series' H against copies from an autoregressive model fitted to it.

    Attributes
    ----------
    n : int
        The number of values.
    h : float
        The series' H, as hurst() gives it.
    count, seed : int
        The copies asked for.
    order, max_order : int
        The model's order, the one of least AIC among 0 ... max_order.
    phi : numpy.ndarray
        The model's order coefficients (Yule-Walker), float64.
    copies : numpy.ndarray
        The copies' H, float64, in copy order.
    counted, mean, sd, low, high, reach, ties, p :
        As for Baseline, over these copies.
    verdict : str
        What the test found: whether short memory of the fitted kind
        explains H.
    lines : tuple of str
        The lines rsexp-baseline --short-memory prints (str() joins them).
    """

    n: int
    h: float
    count: int
    seed: int
    order: int
    max_order: int
    phi: _Array
    copies: _Array
    counted: int
    mean: float
    sd: float
    low: float
    high: float
    reach: int
    ties: int
    p: float
    verdict: str
    lines: Tuple[str, ...]

    def __repr__(self) -> str:
        return self._headline(n=self.n, h=self.h, order=self.order, count=self.count, p=self.p)
