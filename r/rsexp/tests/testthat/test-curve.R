table <- curve_table()

test_that("the curves are the library's bits, on 1 and 2 threads", {
  expect_setequal(names(table), c("nile", "walk", "noise", "runs", "walk+1e9", "1,2,3,4",
                                  "constant"))
  for (name in names(table)) {
    case <- table[[name]]
    for (threads in 1:2) {
      curve <- rs_curve(case$values, threads = threads)
      expect_named(curve, c("log_n", "log_rs"))
      expect_true(same_bits(curve$log_n, case$log_n), label = paste(name, threads, "log_n"))
      expect_true(same_bits(curve$log_rs, case$log_rs), label = paste(name, threads, "log_rs"))
    }
  }
})

test_that("H is the program's, to the six digits of its report", {
  # The figures of the program's report for each series (rsexp FILE).
  report <- c(nile = "0.900459", walk = "1.0489", noise = "0.591666", runs = "0.856765",
              "walk+1e9" = "0.935576", "1,2,3,4" = "1.31688", constant = "nan")
  for (name in names(report)) {
    h <- hurst(table[[name]]$values, threads = 2)
    expect_identical(if (is.nan(h)) "nan" else sprintf("%.6g", h), report[[name]], label = name)
  }
  expect_identical(sprintf("%.6g", hurst(Nile, threads = 2)), "0.900459")
  # The slope of the curve given, by the same fit.
  curve <- rs_curve(Nile, threads = 1)
  expect_equal(hurst(Nile, threads = 1), unname(coef(lm(log_rs ~ log_n, curve))[2]),
               tolerance = 1e-12)
})

test_that("1 and 2 threads give the same bits on a long series", {
  # Long enough for many blocks of starts on each thread.
  x <- cumsum(sin(seq_len(5000) * 0.7) + cos(seq_len(5000) * 0.013))
  one <- rs_curve(x, threads = 1)
  expect_true(same_bits(rs_curve(x, threads = 2)$log_rs, one$log_rs))
  expect_identical(hurst(x, threads = 2), hurst(x, threads = 1))
})

test_that("a ts, integers, a one-column matrix and a 1-D array are the series of their values", {
  expect_identical(hurst(Nile, threads = 1), hurst(as.vector(Nile), threads = 1))
  expect_identical(hurst(c(3L, 1L, 4L, 1L, 5L, 9L), threads = 1),
                   hurst(c(3, 1, 4, 1, 5, 9), threads = 1))
  expect_identical(rs_curve(matrix(as.vector(Nile)), threads = 1),
                   rs_curve(Nile, threads = 1))
  expect_identical(hurst(array(as.vector(Nile), 100), threads = 1), hurst(Nile, threads = 1))
})

test_that("values and thread counts that cannot be used stop with a clear error", {
  bad_x <- list(
    list("a", "numeric vector or a univariate ts, not character"),
    list(c(TRUE, FALSE, TRUE, TRUE), "not logical"),
    list(factor(1:5), "not factor"),
    list(list(1, 2, 3, 4), "not list"),
    list(NULL, "not NULL"),
    list(complex(real = 1:4), "not complex"),
    list(matrix(1:8, 4), "not 4 x 2"),
    list(data.frame(x = as.vector(Nile)), "not data.frame"),
    # Arrays of more than two dimensions, even with one column: their slices
    # are not one series.
    list(array(as.vector(Nile), c(50, 1, 2)), "not an array of 3 dimensions \\(50 x 1 x 2\\)"),
    list(array(as.vector(Nile), c(100, 1, 1)), "not an array of 3 dimensions \\(100 x 1 x 1\\)"),
    list(array(1:24, c(6, 2, 2)), "not an array of 3 dimensions \\(6 x 2 x 2\\)"),
    list(array(c(1, 2, 3, 4, 5, 6, 7, 8), c(4, 1, 1, 2)), "not an array of 4 dimensions"),
    list(array(letters[1:8], c(4, 1, 2)), "not an array of 3 dimensions"),
    list(c(1, 2, 3), "at least 4 values, not 3"),
    list(numeric(), "at least 4 values, not 0"),
    list(c(1, 2, NA, 4, NA), "x\\[3\\] is NA \\(2 such values\\)"),
    list(c(1, NaN, 3, 4), "x\\[2\\] is NaN"),
    list(c(1, 2, 3, Inf), "x\\[4\\] is Inf"),
    list(c(-Inf, 2, 3, 4), "x\\[1\\] is -Inf"))
  for (case in bad_x) {
    expect_error(hurst(case[[1]]), case[[2]])
    expect_error(rs_curve(case[[1]]), case[[2]])
  }
  for (threads in list(0, -1, 1.5, NA, "2", c(1, 2), TRUE)) {
    expect_error(hurst(Nile, threads = threads), "'threads' must be NULL or a whole number")
  }
})

test_that("running out of memory is an R error, and R goes on", {
  skip_on_os(c("windows", "mac", "solaris"))
  skip_if(Sys.which("bash") == "")
  # A process limited to 2 GB of address space: R holds the 400 MB series,
  # and the library's own copy and sums would need more than the rest.
  code <- paste(
    "x <- cumsum(rep(c(1, -1.5, 2), length.out = 5e7))",
    "r <- tryCatch(rsexp::hurst(x, threads = 1), error = conditionMessage)",
    "cat(r, 'went on', sep = '\\n')", sep = "; ")
  out <- suppressWarnings(system2("bash", c("-c", shQuote(paste(
    "ulimit -v 2000000;", shQuote(file.path(R.home("bin"), "Rscript")), "-e",
    shQuote(code)))), stdout = TRUE, stderr = TRUE))
  expect_identical(out, c("not enough memory for the curve", "went on"))
})
