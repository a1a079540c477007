\name{rsexp-package}
\alias{rsexp-package}
\alias{rsexp}
\docType{package}
\title{Hurst exponent by rescaled-range analysis over every window}
\description{
  The analysis of the \command{rsexp} program from R: \code{\link{rs_curve}}
  gives the curve of \eqn{\log_{10}}{log10} R/S against
  \eqn{\log_{10} n}{log10 n} over every window of every length,
  \code{\link{hurst}} its slope H, and \code{\link{read_series}} reads a
  file as the program does. The figures are the same bits as the program's,
  on any processor and thread count.

  What \command{rsexp-baseline} tells of H, with its figures and sentences:
  \code{\link{interval}} gives a calibrated H and its 95\% interval,
  \code{\link{baseline}} whether the order of the values matters (against
  shuffled copies), and \code{\link{short_memory}} whether short memory
  explains H (against copies from a fitted autoregressive model).
}
\examples{
print(hurst(Nile, threads = 2), digits = 6)
}
