\name{read_series}
\alias{read_series}
\title{Read a series as the rsexp program reads it}
\description{
  Reads whitespace-separated decimal numbers from a file, stopping at the
  first text that does not start a number, exactly as the \command{rsexp}
  program reads its input.
}
\usage{
read_series(file)
}
\arguments{
  \item{file}{the name of the file; \code{~} is expanded.}
}
\value{
  A numeric vector of the values read, correctly rounded.
}
\details{
  Only white space separates numbers: a header line, a date column or
  commas end the reading. Where reading stops before the end of the file,
  you are told where:
  \itemize{
    \item when no value was read, it is an error, such as\cr
      \code{prices.csv: stopped at line 1: "date,price" is not a number (a header?)}
    \item when some were, they are returned with a warning, such as\cr
      \code{prices.csv: stopped at line 121: "end" is not a number; the 120 values before it were read}
  }
  A number too large or too small for a double (\code{1e400}) also stops
  the reading, with the same error or warning.

  To analyse a column of a CSV file, read it with \R's own functions and
  leave out its missing values, which \code{\link{hurst}} refuses:
  \preformatted{x <- na.omit(read.csv("prices.csv")$price)
hurst(x)}
}
\seealso{\code{\link{read.csv}}, \code{\link{scan}} for other layouts of
  text.}
\examples{
file <- tempfile()
writeLines(c("1 2.5", "-3e2 4"), file)
read_series(file)

# A CSV file: read_series() would stop at its header; read.csv() reads it.
writeLines(c("date,price", "2024-01-02,101.5", "2024-01-03,", "2024-01-04,99.25"), file)
try(read_series(file))
na.omit(read.csv(file)$price)
unlink(file)
}
