\name{rolling_hurst}
\alias{rolling_hurst}
\title{H over time: the Hurst exponent of every window of a series}
\description{
  The H of every window of \code{window} consecutive values, one window
  every \code{step} values: how the memory of a series changes along it.
  Each H is the one \code{\link{hurst}} gives for that window's values, to
  the six digits the \command{rsexp} program prints.
}
\usage{
rolling_hurst(x, window, step = 1, threads = NULL)
}
\arguments{
  \item{x}{a numeric vector or a univariate time series (\code{ts}) of at
    least 4 finite values, as for \code{\link{hurst}}: \code{NA},
    \code{NaN} and infinite values are refused with an error that names
    the first of them.}
  \item{window}{the number of values in a window: a whole number from 4 to
    the number of values in \code{x}.}
  \item{step}{the number of values from the start of one window to the
    start of the next: a whole number of at least 1.}
  \item{threads}{the number of threads to compute on, or \code{NULL} for
    every processor the process may use. Each thread takes a stretch of
    windows; the result is the same bits for any number.}
}
\value{
  A numeric vector with one H for each window, in order: the first window
  holds values 1 to \code{window}, the k-th values
  (k - 1) * step + 1 to (k - 1) * step + window, and there are
  (length(x) - window) \%/\% step + 1 of them. \code{NaN} for a window in
  which some length has only constant windows.

  When \code{x} is a \code{ts}, the result is a \code{ts} aligned with it:
  each H stands at the time of its window's last value. It starts at
  \code{time(x)[window]} and has frequency \code{frequency(x) / step}, so
  \code{window(h, ...)} picks the windows that end in that stretch of time,
  and \code{lines(h)} or \code{plot(h)} lines up with a plot of \code{x}.
}
\details{
  Sliding on by one value, a window loses the windows of every length that
  start at the value it drops and gains those that end at the value it
  takes in: two passes over the window instead of a whole new analysis.
  The sums of R and S at each length are kept exactly, so they do not drift
  however long the series, and the result does not depend on the thread
  count. A step of \code{window / 4} or more analyses each window afresh.

  A window's H carries the bias and the spread that \code{\link{hurst}}
  describes for its length, not for the length of the whole series: short
  windows give H above 0.5 for a series without memory (about 0.58 at 100
  values), and their H wanders from window to window by chance alone.

  The work is done by compiled code; a user interrupt (Ctrl-C, Esc) stops
  it between windows, within a fraction of a second. Running out of memory
  is an R error.
}
\seealso{\code{\link{hurst}} for one window and what H means,
  \code{\link{rs_curve}}.}
\examples{
h <- rolling_hurst(Nile, 50, threads = 2)
h                                      # from 1920 (the window 1871 to 1920) to 1970
print(hurst(window(Nile, 1871, 1920), threads = 2), digits = 6)
print(h[1], digits = 6)                # the same
plot(h, ylab = "H of the last 50 years")

# One H every 10 years.
rolling_hurst(Nile, 50, step = 10, threads = 2)
}
