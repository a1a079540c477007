\name{interval}
\alias{interval}
\alias{print.rsexp_interval}
\title{A calibrated H and its 95\% interval}
\description{
  How sure is H? For a series taken to be fractional Gaussian noise (fGn),
  the true H that its H points to, and a 95\% interval for it: the figures
  and sentences of \command{rsexp-baseline --interval}.
}
\usage{
interval(x, exact = FALSE, count = NULL, seed = 0, threads = NULL)

\method{print}{rsexp_interval}(x, ...)
}
\arguments{
  \item{x}{the series, as for \code{\link{hurst}}; for \code{print}, the
    result.}
  \item{exact}{\code{TRUE} to simulate the figures at the series' length
    rather than read them from the table.}
  \item{count}{the simulated series at each true H, a whole number from 10
    to 1,000,000 (the limits of every front end), or \code{NULL} for 400, as
    the program takes. Used only when the figures are simulated.}
  \item{seed}{the seed of the simulated series, as for
    \code{\link{baseline}}.}
  \item{threads}{the number of threads to compute on, or \code{NULL} for
    every processor the process may use. The result is the same for any
    number.}
  \item{...}{ignored.}
}
\details{
  The H of rescaled-range analysis is biased by an amount that depends on
  the true H and on the length N, and spreads by 0.03 to 0.1. fGn of true
  H = 0.30, 0.35, ..., 0.95 and length N gives the mean and the 2.5\% and
  97.5\% points of this H at each true H. The calibrated H is the true H
  whose mean is the series' H; the interval holds the true H whose 2.5\% to
  97.5\% range holds it. Both assume the series is fGn, long memory of one H
  at every scale. An end beyond the grid of true H is \code{-Inf} (0.3 or
  less) or \code{Inf} (0.95 or more).

  The figures come from the table shipped with the library, interpolated
  in log N between the lengths it holds (beyond its longest length, the
  longest, which the printed lines point out). With \code{exact = TRUE},
  or for a series shorter than the table's shortest length, they are
  simulated: \code{count} fGn series at each true H.

  A user interrupt (Ctrl-C, Esc) stops a simulation within a fraction of a
  second.
}
\value{
  A list of class \code{"rsexp_interval"}, which prints as the program's
  lines:
  \item{n}{the number of values.}
  \item{h}{the series' H.}
  \item{calibrated}{the calibrated H.}
  \item{low, high}{the ends of the 95\% interval.}
  \item{note}{what the figures assume, and where they came from.}
  \item{simulated}{\code{TRUE} when the figures were simulated, \code{FALSE}
    when they came from the table.}
  \item{calibration_n}{the length the figures are for.}
  \item{series_per_h}{the simulated series at each true H behind the
    figures.}
  \item{lines}{the lines the program prints.}
}
\seealso{\code{\link{baseline}}, \code{\link{short_memory}}, \code{\link{hurst}}.}
\examples{
i <- interval(Nile, threads = 2)
i
c(i$calibrated, i$low, i$high)
}
