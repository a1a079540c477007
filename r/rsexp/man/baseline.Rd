\name{baseline}
\alias{baseline}
\alias{print.rsexp_baseline}
\title{A series' H and whole curve against shuffled copies of its values}
\description{
  Does the order of the values matter? The series' H and its whole R/S
  curve are compared with those of \code{count} copies of its values put in
  a random order, in blocks of \code{block} values: the tests of the
  \command{rsexp-baseline} program, with its figures and sentences. A
  shuffle keeps the values and destroys the order, and with it memory; a
  block shuffle keeps the order, and so memory, within blocks.
}
\usage{
baseline(x, count = 100, block = 1, seed = 0, threads = NULL)

\method{print}{rsexp_baseline}(x, ...)
}
\arguments{
  \item{x}{the series, as for \code{\link{hurst}}; for \code{print}, the
    result.}
  \item{count}{the number of copies, a whole number from 10 to 1,000,000:
    the limits of every front end (the program's \option{--count}). Fewer
    than 10 could not give a p below 0.1, and fewer than 19 give no 95\%
    band of the whole curve.}
  \item{block}{the block length, a whole number from 1 (every value
    shuffled) to a quarter of the number of values.}
  \item{seed}{the seed of the shuffles: a whole number from 0 to 2^53, or a
    string of decimal digits for any seed the program takes, up to
    \code{"18446744073709551615"}. The same seed gives the same copies.}
  \item{threads}{the number of threads to compute on, or \code{NULL} for
    every processor the process may use. The result is the same for any
    number.}
  \item{...}{ignored.}
}
\details{
  Copy k (k = 0, 1, ..., count - 1) is the series cut into blocks of
  \code{block} consecutive values (the last one shorter when the length is
  not a multiple) put in a random order drawn from the seed and k, the same
  on every platform as in the program.

  The slope test: p = (1 + the copies whose H is at or above the series'
  H) / (1 + the copies whose H is a number), one-sided. A copy within 1e-9
  of max(|H|, 1) of the series' H ties with it and counts as reaching it.

  The whole-curve test: each curve, the series' and the copies', is scored
  by its largest distance from the mean curve at any length, in standard
  deviations, and \code{curve_p} ranks the series' score among the copies'.
  The band is the mean plus or minus that many standard deviations at which
  the series' curve leaves it at some length exactly when \code{curve_p} is
  at most 0.05.

  A p at most 0.05 shows that the order of the values matters (memory,
  short or long, or with blocks a trend or a change of level), not which
  kind; a larger one shows nothing, and is no sign that there is no memory.
  The verdicts say so. \code{\link{short_memory}} asks whether short memory
  explains H, and \code{\link{interval}} how sure H is.

  The whole-curve test keeps every copy's curve, count times (N - 2)
  doubles. Beyond 1 GiB of them it is left out, as the program leaves it
  out: \code{band}, \code{curve_p} and \code{outside} are then
  \code{NULL}, and \code{curve_verdict} says so. The slope test needs none
  of them.

  The work is done by compiled code on worker threads; a user interrupt
  (Ctrl-C, Esc) stops it within a fraction of a second. Running out of
  memory is an R error.
}
\value{
  A list of class \code{"rsexp_baseline"}, which prints as the program's
  lines for the copies:
  \item{n}{the number of values.}
  \item{h}{the series' H, as \code{\link{hurst}} gives it.}
  \item{count, block, seed}{the arguments.}
  \item{copies}{the copies' H, in copy order.}
  \item{counted}{the copies whose H is a number, over which the figures
    below are taken.}
  \item{mean, sd, low, high}{the copies' mean H, standard deviation
    (divisor counted - 1), and 2.5\% and 97.5\% points.}
  \item{reach}{the copies whose H is at or above the series' H, ties
    included.}
  \item{ties}{the copies whose H ties with the series' H.}
  \item{p}{the slope test's p.}
  \item{verdict}{what the slope test found, and what it cannot tell (or why
    H cannot be compared).}
  \item{curve_p}{the whole-curve test's p, \code{NULL} when the test was
    left out.}
  \item{outside}{the number of lengths at which the series' curve is outside
    the band, \code{NULL} when the test was left out.}
  \item{curve_verdict}{what the whole-curve test found; or that it was left
    out, as the curves would not fit in memory; or, as \code{verdict}, why H
    cannot be compared.}
  \item{band}{a data frame with one row for each window length:
    \code{log_n} (as in \code{\link{rs_curve}}), and \code{mean},
    \code{low} and \code{high} of the band of log10 R/S (\code{low} and
    \code{high} \code{NaN} with fewer than 19 copies); \code{NULL} when
    the whole-curve test was left out.}
  \item{lines}{the lines the program prints for the copies.}
}
\seealso{\code{\link{interval}}, \code{\link{short_memory}}, \code{\link{hurst}}.}
\examples{
b <- baseline(Nile, count = 40, threads = 2)
b
c(p = b$p, curve_p = b$curve_p)
curve <- rs_curve(Nile, threads = 2)
plot(curve$log_n, curve$log_rs, xlab = "log10 n", ylab = "log10 R/S")
lines(b$band$log_n, b$band$low, lty = 2)
lines(b$band$log_n, b$band$high, lty = 2)
}
