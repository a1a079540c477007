# The R functions. The arguments are checked here, where R's own messages
# and types are at hand; the work is done by the compiled library
# (src/rsexp_r.cpp).

# `x` as a double vector of at least 4 finite values, or an error that says
# what is wrong with it. A matrix is taken when it has one column, as a
# univariate ts is; an array of more dimensions is refused whatever its
# shape, since NCOL() looks at the second one only and as.double() would
# join the slices behind it into one series.
as_series <- function(x) {
  d <- dim(x)
  if (length(d) > 2L) {
    stop("'x' must be a numeric vector or a univariate ts, not an array of ", length(d),
         " dimensions (", paste(d, collapse = " x "), ")", call. = FALSE)
  }
  if (!is.numeric(x) ||
      !is.null(d) && NCOL(x) != 1L) {
    stop("'x' must be a numeric vector or a univariate ts, not ",
         if (is.null(d) || is.data.frame(x)) class(x)[1L] else paste(d, collapse = " x "),
         call. = FALSE)
  }
  x <- as.double(x)
  if (length(x) < 4L) {
    stop("the calculation requires at least 4 values, not ", length(x), call. = FALSE)
  }
  bad <- which(!is.finite(x))
  if (length(bad) > 0L) {
    i <- bad[1L]
    what <- if (is.nan(x[i])) "NaN" else if (is.na(x[i])) "NA" else if (x[i] > 0) "Inf" else "-Inf"
    stop("'x' must hold finite values only, and x[", i, "] is ", what,
         " (", length(bad), " such value", if (length(bad) > 1L) "s", ")", call. = FALSE)
  }
  x
}

# `threads` as NULL (every processor the process may use) or a whole number
# of at least 1.
as_threads <- function(threads) {
  if (is.null(threads)) return(NULL)
  if (!is.numeric(threads) || length(threads) != 1L || is.na(threads) ||
      threads < 1 || threads != trunc(threads)) {
    stop("'threads' must be NULL or a whole number of at least 1", call. = FALSE)
  }
  as.integer(min(threads, .Machine$integer.max))
}

rs_curve <- function(x, threads = NULL) {
  curve <- .Call(C_rsexp_curve, as_series(x), as_threads(threads))
  data.frame(log_n = curve[[1L]], log_rs = curve[[2L]])
}

hurst <- function(x, threads = NULL) {
  .Call(C_rsexp_hurst, as_series(x), as_threads(threads))
}

read_series <- function(file) {
  if (!is.character(file) || length(file) != 1L || is.na(file)) {
    stop("'file' must be one file name", call. = FALSE)
  }
  .Call(C_rsexp_read, file)
}
