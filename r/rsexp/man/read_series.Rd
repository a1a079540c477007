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
\examples{
file <- tempfile()
writeLines(c("1 2.5", "-3e2 4"), file)
read_series(file)
unlink(file)
}
