\name{hurst}
\alias{hurst}
\title{The Hurst exponent of a series by rescaled-range analysis}
\description{
  H, the least-squares slope of log10 R/S on log10 n over the whole curve
  that \code{\link{rs_curve}} gives: the figure the \command{rsexp} program
  reports, the same bits.
}
\usage{
hurst(x, threads = NULL)
}
\arguments{
  \item{x}{a numeric vector or a univariate time series (\code{ts}) of at
    least 4 finite values; integers are converted to doubles. A matrix with
    one column is taken as its column; a matrix of more columns, a data
    frame and an array of more than two dimensions (even of one column, as
    \code{array(x, c(50, 1, 2))}) are refused, as they hold more than one
    series. \code{NA}, \code{NaN} and infinite values are refused with an
    error that names the first of them. Drop missing values with
    \code{na.omit(x)}, which joins the values on either side of each gap
    (for a \code{ts} with missing values inside it,
    \code{na.omit(as.vector(x))}), or fill them in first.}
  \item{threads}{the number of threads to compute on, or \code{NULL} for
    every processor the process may use. The result is the same for any
    number.}
}
\value{
  A number: H. Above that of a series without memory of the same length
  for a persistent series, below it for an anti-persistent one.
  \code{NaN} when some window length has only constant windows.
}
\details{
  A series without memory does not give 0.5 here: this H is biased
  upwards at small N, and one series' H spreads around its mean. Independent
  normal values (white noise) give on average, with the standard deviation
  of one series' H (over 1000 series at each N up to 1000, 400 at 4000):
  \tabular{rl}{
    N \tab H of white noise \cr
    100 \tab 0.582 (sd 0.087) \cr
    256 \tab 0.554 (sd 0.075) \cr
    1000 \tab 0.532 (sd 0.068) \cr
    4000 \tab 0.515 (sd 0.064)
  }
  Compare your H with the row nearest your N rather than with 0.5: an H
  within about two standard deviations of that mean does not show memory.
  The Nile (N = 100, H = 0.900) lies 3.7 standard deviations above it.

  For the reference at your own N and with your own values,
  \code{\link{baseline}(x)} gives the mean H of the same values in random
  order, and the 2.5\% and 97.5\% points of that H (\code{mean}, \code{low},
  \code{high}), with a test of whether your H stands out.
  \code{\link{interval}(x)} corrects the bias: it gives a calibrated H and
  a 95\% interval for the true H, taking the series to be fractional
  Gaussian noise.

  Analyse increments, not levels: a series that wanders, such as prices or
  a running total, gives an H near 1 whatever its steps are (the levels of
  a random walk give 0.96 to 0.98). Analyse \code{diff(x)} instead.

  The guide to reading H, with these tables and more, is
  \file{docs/guide.md} in the source of rsexp (a clone of its repository),
  and \file{guide.md} beside the README in the program's packages
  (\file{share/doc/rsexp/guide.md} once installed).
}
\seealso{\code{\link{rs_curve}}, \code{\link{baseline}},
  \code{\link{interval}}, \code{\link{read_series}}.}
\examples{
print(hurst(Nile, threads = 2), digits = 6)  # 0.900459

# The reference of no memory at the Nile's length, from its own values.
b <- baseline(Nile, threads = 2)
c(mean = b$mean, low = b$low, high = b$high)

# A series with missing values: left out with na.omit().
x <- Nile
x[c(10, 50)] <- NA
hurst(na.omit(as.vector(x)), threads = 2)
}
