# curves.hex (the project's tests/curves.hex, copied in by r/build.sh): the
# curves of a few series as the library computes them on every build, each a
# line `series NAME N`, N values, a line `curve` and N - 2 lines `X Y`, as hex
# floats (or `nan`).
curve_table <- function(path = test_path("curves.hex")) {
  lines <- readLines(path)
  lines <- lines[!startsWith(lines, "#")]
  table <- list()
  at <- 1L
  while (at <= length(lines)) {
    head <- strsplit(lines[at], " ", fixed = TRUE)[[1L]]
    n <- as.integer(head[3L])
    values <- as.numeric(lines[at + seq_len(n)])
    points <- strsplit(lines[at + n + 1L + seq_len(n - 2L)], " ", fixed = TRUE)
    table[[head[2L]]] <- list(
      values = values,
      log_n = as.numeric(vapply(points, `[`, "", 1L)),
      log_rs = as.numeric(vapply(points, `[`, "", 2L)))
    at <- at + n + 1L + (n - 2L) + 1L
  }
  table
}

# The same doubles, bit for bit (any NaN matching any NaN, as the table
# writes every NaN alike).
same_bits <- function(a, b) {
  length(a) == length(b) && identical(is.nan(a), is.nan(b)) &&
    identical(writeBin(a[!is.nan(a)], raw()), writeBin(b[!is.nan(b)], raw()))
}
