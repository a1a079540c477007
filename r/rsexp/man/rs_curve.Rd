\name{rs_curve}
\alias{rs_curve}
\title{The rescaled-range curve of a series}
\description{
  For every window length n from 3 to the length of the series, the
  rescaled range R/S of every window of that length (every start, windows
  overlapping), averaged as the ratio of the mean R to the mean S. This is
  the table of the \command{rsexp} program's report, to the last bit.
}
\usage{
rs_curve(x, threads = NULL)
}
\arguments{
  \item{x}{a numeric vector or a univariate time series (\code{ts}) of at
    least 4 finite values; integers are converted to doubles. A matrix with
    one column is taken as its column; a matrix of more columns, a data
    frame and an array of more than two dimensions (even of one column, as
    \code{array(x, c(50, 1, 2))}) are refused, as they hold more than one
    series.}
  \item{threads}{the number of threads to compute on, or \code{NULL} for
    every processor the process may use. The result is the same for any
    number.}
}
\value{
  A data frame with one row for each window length 3, 4, \dots, N and the
  columns \code{log_n}, the base-10 logarithm of the window length, and
  \code{log_rs}, the base-10 logarithm of the ratio. A length whose windows
  are all constant has \code{NaN} there.
}
\details{
  The work is done by compiled code on worker threads; a user interrupt
  (Ctrl-C, Esc) stops it within a fraction of a second. Running out of memory
  is an R error.
}
\seealso{\code{\link{hurst}}, the slope of this curve, and what it means;
  \code{\link{baseline}}, whose \code{band} is the curve of the same values
  in random order.}
\examples{
curve <- rs_curve(Nile, threads = 2)
head(curve)
plot(curve$log_n, curve$log_rs, xlab = "log10 n", ylab = "log10 R/S")
abline(lm(log_rs ~ log_n, data = curve))
}
