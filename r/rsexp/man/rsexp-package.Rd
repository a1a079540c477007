\name{rsexp-package}
\alias{rsexp-package}
\alias{rsexp}
\docType{package}
\title{Hurst exponent by rescaled-range analysis over every window}
\description{
  The analysis of the \command{rsexp} program from R: \code{\link{rs_curve}}
  gives the curve of log10 R/S against log10 n over every window of every
  length,
  \code{\link{hurst}} its slope H, \code{\link{rolling_hurst}} the H of
  every window of a given length along the series, and
  \code{\link{read_series}} reads a file as the program does. The figures are the same bits as the program's,
  on any processor and thread count.

  What \command{rsexp-baseline} tells of H, with its figures and sentences:
  \code{\link{interval}} gives a calibrated H and its 95\% interval,
  \code{\link{baseline}} whether the order of the values matters (against
  shuffled copies), and \code{\link{short_memory}} whether short memory
  explains H (against copies from a fitted autoregressive model).

  A series without memory gives an H above 0.5 at small N (0.58 on
  average at N = 100, 0.53 at N = 1000): see \code{\link{hurst}} for the
  figures, and \code{\link{baseline}} and \code{\link{interval}} for the
  reference at your own N. \code{\link{read_series}} says how to read a
  column of a CSV file.

  The guide to reading H (what it means, how sure it is, short memory or
  long, preparing a series) is \file{docs/guide.md} in the source of
  rsexp (a clone of its repository), and \file{guide.md} beside the README
  in the program's packages (\file{share/doc/rsexp/guide.md} once
  installed).
}
\examples{
print(hurst(Nile, threads = 2), digits = 6)
}
