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

# `value` as a whole number of at least `least` and at most `most`, or an
# error that names the argument and says what it must be.
as_whole <- function(value, name, least, most = Inf, range = paste("of at least", least)) {
  if (!is.numeric(value) || length(value) != 1L || !is.finite(value) ||
      value != trunc(value) || value < least || value > most) {
    stop("'", name, "' must be a whole number ", range,
         if (is.numeric(value) && length(value) == 1L) paste0(", not ", format(value)),
         call. = FALSE)
  }
  as.double(value)
}

rolling_hurst <- function(x, window, step = 1, threads = NULL) {
  values <- as_series(x)
  n <- length(values)
  window <- as_whole(window, "window", 4, n,
                     paste0("from 4 to ", n, " (the number of values)"))
  step <- as_whole(step, "step", 1)
  h <- .Call(C_rsexp_rolling, values, window, step, as_threads(threads))
  if (!is.ts(x)) return(h)
  # Each H at the time of its window's last value, so that h lines up with
  # x in window() and on a plot.
  ts(h, start = time(x)[window], frequency = frequency(x) / step)
}

read_series <- function(file) {
  if (!is.character(file) || length(file) != 1L || is.na(file)) {
    stop("'file' must be one file name", call. = FALSE)
  }
  x <- .Call(C_rsexp_read, file)
  # Reading stops at the first text that is not a number. Nothing read is
  # surely a mistake (most often a header line); a stop after some values may
  # be a trailer the user meant to leave out, so those values are returned.
  where <- attr(x, "stop")
  if (is.null(where)) return(x)
  attr(x, "stop") <- NULL
  if (length(x) == 0L) stop(file, ": ", where, call. = FALSE)
  warning(file, ": ", where, call. = FALSE)
  x
}

# The counts of copies (and of simulated series at each true H) that every
# front end takes, from the library.
copy_limits <- function() .Call(C_rsexp_copy_limits)

as_count <- function(count) {
  limits <- copy_limits()
  if (!is.numeric(count) || length(count) != 1L || is.na(count) ||
      count != trunc(count) || count < limits[1L] || count > limits[2L]) {
    stop("'count' must be a whole number from ", limits[1L], " to ", limits[2L],
         if (is.numeric(count) && length(count) == 1L) paste0(", not ", format(count)),
         call. = FALSE)
  }
  as.integer(count)
}

# The seed as the string of digits the compiled side reads: a whole number
# up to 2^53, which a double holds exactly, or a string of digits for any
# seed the program takes, up to 2^64 - 1.
as_seed <- function(seed) {
  if (is.character(seed) && length(seed) == 1L && !is.na(seed) && grepl("^[0-9]+$", seed)) {
    return(seed)
  }
  if (is.numeric(seed) && length(seed) == 1L && !is.na(seed) && seed >= 0 &&
      seed <= 2^53 && seed == trunc(seed)) {
    return(sprintf("%.0f", seed))
  }
  stop("'seed' must be a whole number from 0 to 2^53, or a string of digits up to ",
       "\"18446744073709551615\"", call. = FALSE)
}

as_block <- function(block, n) {
  most <- max(1, n %/% 4)
  if (!is.numeric(block) || length(block) != 1L || is.na(block) ||
      block != trunc(block) || block < 1 || block > most) {
    stop("'block' must be a whole number from 1 to ", format(most),
         " (a quarter of the values)",
         if (is.numeric(block) && length(block) == 1L) paste0(", not ", format(block)),
         call. = FALSE)
  }
  as.double(block)
}

baseline <- function(x, count = 100, block = 1, seed = 0, threads = NULL) {
  x <- as_series(x)
  count <- as_count(count)
  block <- as_block(block, length(x))
  r <- .Call(C_rsexp_baseline, x, count, block, as_seed(seed), as_threads(threads))
  # No band, curve_p or outside (NULL) when the whole-curve test was left
  # out, its copies' curves being too many for memory.
  band <- if (!is.null(r$band_mean)) {
    data.frame(log_n = r$log_n, mean = r$band_mean, low = r$band_low, high = r$band_high)
  }
  structure(list(
    n = r$n, h = r$h, count = count, block = as.integer(block), seed = seed,
    copies = r$copies, counted = r$counted, mean = r$mean, sd = r$sd, low = r$low,
    high = r$high, reach = r$reach, ties = r$ties, p = r$p, verdict = r$verdict,
    curve_p = r$curve_p, outside = r$outside, curve_verdict = r$curve_verdict,
    band = band, lines = r$lines), class = "rsexp_baseline")
}

interval <- function(x, exact = FALSE, count = NULL, seed = 0, threads = NULL) {
  x <- as_series(x)
  if (!is.logical(exact) || length(exact) != 1L || is.na(exact)) {
    stop("'exact' must be TRUE or FALSE", call. = FALSE)
  }
  if (!is.null(count)) count <- as_count(count)
  r <- .Call(C_rsexp_interval, x, exact, count, as_seed(seed), as_threads(threads))
  structure(list(
    n = r$n, h = r$h, calibrated = r$calibrated, low = r$low, high = r$high, note = r$note,
    simulated = as.logical(r$simulated),
    calibration_n = r$calibration_n, series_per_h = r$series_per_h, lines = r$lines),
    class = "rsexp_interval")
}

short_memory <- function(x, count = 100, seed = 0, threads = NULL) {
  x <- as_series(x)
  count <- as_count(count)
  r <- .Call(C_rsexp_short_memory, x, count, as_seed(seed), as_threads(threads))
  structure(list(
    n = r$n, h = r$h, count = count, seed = seed, order = r$order, max_order = r$max_order,
    phi = r$phi, copies = r$copies, counted = r$counted, mean = r$mean, sd = r$sd,
    low = r$low, high = r$high, reach = r$reach, ties = r$ties, p = r$p,
    verdict = r$verdict, lines = r$lines), class = "rsexp_short_memory")
}

# Each result prints as the program prints it.
print.rsexp_baseline <- function(x, ...) {
  writeLines(x$lines)
  invisible(x)
}
print.rsexp_interval <- print.rsexp_baseline
print.rsexp_short_memory <- print.rsexp_baseline
