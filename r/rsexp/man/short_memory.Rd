\name{short_memory}
\alias{short_memory}
\alias{print.rsexp_short_memory}
\title{A series' H against copies from an autoregressive model fitted to it}
\description{
  Does short memory explain H? The series' H is compared with that of
  \code{count} copies made from an autoregressive (AR) model fitted to the
  series: the figures and sentences of
  \command{rsexp-baseline --short-memory}.
}
\usage{
short_memory(x, count = 100, seed = 0, threads = NULL)

\method{print}{rsexp_short_memory}(x, ...)
}
\arguments{
  \item{x}{the series, as for \code{\link{hurst}}; for \code{print}, the
    result.}
  \item{count}{the number of copies, a whole number from 10 to 1,000,000
    (the limits of every front end).}
  \item{seed}{the seed of the copies, as for \code{\link{baseline}}.}
  \item{threads}{the number of threads to compute on, or \code{NULL} for
    every processor the process may use. The result is the same for any
    number.}
  \item{...}{ignored.}
}
\details{
  The model is the one of least AIC among the orders 0 to the smaller of
  10 log10 N (rounded down) and N/4, fitted by Yule-Walker. Copy k is made
  from the model driven by the series' own residuals drawn in a random
  order (from the seed and k), after a burn-in. p = (1 + the copies whose H
  is at or above the series' H) / (1 + the copies whose H is a number): at
  most 0.05, H is more than short memory of that kind gives, a sign of long
  memory (or of a trend or a change of level); above, short memory explains
  H and long memory is not shown.

  A user interrupt (Ctrl-C, Esc) stops the work within a fraction of a
  second.
}
\value{
  A list of class \code{"rsexp_short_memory"}, which prints as the
  program's lines:
  \item{n}{the number of values.}
  \item{h}{the series' H.}
  \item{count, seed}{the arguments.}
  \item{order, max_order}{the model's order, and the highest order tried.}
  \item{phi}{the model's coefficients.}
  \item{copies}{the copies' H, in copy order.}
  \item{counted, mean, sd, low, high, reach, ties, p}{as for
    \code{\link{baseline}}, over these copies.}
  \item{verdict}{what the test found.}
  \item{lines}{the lines the program prints.}
}
\seealso{\code{\link{baseline}}, \code{\link{interval}}.}
\examples{
m <- short_memory(Nile, count = 40, threads = 2)
m
m$phi
}
