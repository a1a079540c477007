\name{rsexp-package}
\alias{rsexp-package}
\alias{rsexp}
\docType{package}
\title{Hurst exponent by rescaled-range analysis over every window}
\description{
  The analysis of the \command{rsexp} program from R: \code{\link{rs_curve}}
  gives the curve of \eqn{\log_{10}} R/S against \eqn{\log_{10} n} over every
  window of every length, \code{\link{hurst}} its slope H, and
  \code{\link{read_series}} reads a file as the program does. The figures
  are the same bits as the program's, on any processor and thread count.
}
\examples{
print(hurst(Nile, threads = 2), digits = 6)
}
