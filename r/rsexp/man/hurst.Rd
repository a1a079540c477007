\name{hurst}
\alias{hurst}
\title{The Hurst exponent of a series by rescaled-range analysis}
\description{
  H, the least-squares slope of \eqn{\log_{10}}{log10} R/S on
  \eqn{\log_{10} n}{log10 n} over the whole curve that
  \code{\link{rs_curve}} gives: the figure the \command{rsexp} program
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
    series.}
  \item{threads}{the number of threads to compute on, or \code{NULL} for
    every processor the process may use. The result is the same for any
    number.}
}
\value{
  A number: H. Near 0.5 for a series without memory, above it for a
  persistent one. \code{NaN} when some window length has only constant
  windows.
}
\seealso{\code{\link{rs_curve}}, \code{\link{read_series}}.}
\examples{
print(hurst(Nile, threads = 2), digits = 6)  # 0.900459
}
