# rsexp-baseline's tests from R. The lines below are the program's for
# examples/nile.txt (R's Nile): `rsexp-baseline examples/nile.txt`, less the
# calibrated H, which depends on the table, and
# `rsexp-baseline --short-memory examples/nile.txt`. With RSEXP_BASELINE
# naming the built program, every line of several runs is also compared with
# what it prints at the time.

nile_head <- c("Number of data points: 100", "H = 0.900459")
nile_shuffled <- c(
  "Copies: 100, shuffled value by value, seed 0",
  "Mean H of the copies = 0.583507",
  "Standard deviation = 0.0904497",
  "2.5% point = 0.434697",
  "97.5% point = 0.76917",
  "Copies with H at or above the series' H: 0 of 100",
  "p = 0.00990099",
  paste("H is higher than the same values in random order give: the order of the values",
        "matters: the series has memory, short or long, and this test cannot tell which."),
  "Whole-curve p = 0.00990099",
  paste("The curve leaves the band of the same values in random order at 40 of 98 lengths:",
        "the order of the values matters: the series has memory, short or long, and this",
        "test cannot tell which."))
nile_short_memory <- c(
  "Model: AR(2), the order of least AIC from 0 to 20, coefficients 0.408111, 0.181171",
  "Copies: 100 from the model, driven by the series' own residuals in random order, seed 0",
  "Mean H of the copies = 0.759755",
  "Standard deviation = 0.0926895",
  "2.5% point = 0.594202",
  "97.5% point = 0.914068",
  "Copies with H at or above the series' H: 5 of 100",
  "p = 0.0594059",
  paste("H is within what copies from the fitted AR(2) model give: short memory can explain it,",
        "and long memory is not shown."))

g <- function(v) ifelse(is.nan(v), "nan", sprintf("%.6g", v))

test_that("baseline() and short_memory() print the program's lines for the Nile", {
  b <- baseline(Nile, threads = 2)
  expect_s3_class(b, "rsexp_baseline")
  expect_identical(b$lines, c(nile_head, nile_shuffled))
  expect_identical(capture.output(print(b)), b$lines)
  expect_identical(b$verdict, nile_shuffled[8])
  expect_identical(b$curve_verdict, nile_shuffled[10])
  m <- short_memory(Nile, threads = 2)
  expect_s3_class(m, "rsexp_short_memory")
  expect_identical(m$lines, c(nile_head, nile_short_memory))
  expect_identical(capture.output(print(m)), m$lines)
  expect_identical(c(m$order, m$max_order), c(2L, 20L))
  expect_identical(g(m$phi), c("0.408111", "0.181171"))
  i <- interval(Nile, threads = 2)
  expect_s3_class(i, "rsexp_interval")
  expect_identical(i$lines[1:2], nile_head)
  expect_identical(capture.output(print(i)), i$lines)
})

test_that("the figures are those in the lines, and those of the copies' H", {
  # A series of no memory to speak of beside the Nile.
  for (x in list(Nile, sin(seq_len(300)^1.5))) {
    b <- baseline(x, count = 40, block = 2, seed = 9, threads = 2)
    expect_identical(b$h, hurst(x, threads = 2))
    expect_identical(c(b$n, b$count, b$block, b$counted), c(length(x), 40L, 2L, 40L))
    expect_length(b$copies, 40L)
    expect_identical(g(c(b$mean, b$sd, b$low, b$high)),
                     g(c(mean(b$copies), sd(b$copies), quantile(b$copies, c(0.025, 0.975),
                                                                  names = FALSE))))
    tie <- 1e-9 * max(abs(b$h), 1)
    expect_identical(b$reach, sum(b$copies >= b$h - tie))
    expect_identical(b$ties, sum(abs(b$copies - b$h) <= tie))
    expect_identical(b$p, (1 + b$reach) / 41)
    expect_true(paste("p =", g(b$p)) %in% b$lines)
    expect_true(paste("Whole-curve p =", g(b$curve_p)) %in% b$lines)
    curve <- rs_curve(x, threads = 2)
    expect_identical(b$band$log_n, curve$log_n)
    expect_named(b$band, c("log_n", "mean", "low", "high"))
    out <- curve$log_rs < b$band$low | curve$log_rs > b$band$high
    expect_identical(b$outside, sum(out))
    expect_identical(b$outside > 0L, b$curve_p <= 0.05)

    i <- interval(x, threads = 2)
    end <- function(v) if (is.infinite(v)) c("0.3 or less", "0.95 or more")[(v > 0) + 1L] else g(v)
    expect_true(paste0("95% interval: ", end(i$low), " to ", end(i$high)) %in% i$lines)
    expect_true(i$note %in% i$lines)
    expect_identical(i$h, b$h)
    e <- interval(x, exact = TRUE, count = 10, seed = 3, threads = 2)
    expect_true(e$simulated)
    expect_identical(c(e$calibration_n, e$series_per_h), c(length(x), 10L))
    expect_match(e$note, paste0("10 simulated series at each H for N = ", length(x)), fixed = TRUE)
  }
})

test_that("one and two threads give the same results", {
  x <- cumsum(cos(seq_len(400) * 0.05) + sin(seq_len(400) * 1.3))
  expect_identical(baseline(x, count = 30, threads = 1), baseline(x, count = 30, threads = 2))
  expect_identical(short_memory(x, count = 30, threads = 1),
                   short_memory(x, count = 30, threads = 2))
  expect_identical(interval(x, exact = TRUE, count = 10, threads = 1),
                   interval(x, exact = TRUE, count = 10, threads = 2))
})

test_that("a series whose H is NaN is compared neither by slope nor by curve", {
  b <- baseline(rep(5, 40), count = 20, threads = 2)
  expect_true(is.nan(b$h))
  why <- "H is not a number, so it cannot be compared with the copies."
  expect_identical(c(b$verdict, b$curve_verdict), c(why, why))
  expect_identical(tail(b$lines, 1L), why)
  expect_false(any(startsWith(b$lines, "Whole-curve")))
})

test_that("fewer than 19 copies give no band, and say so", {
  b <- baseline(Nile, count = 10, threads = 2)
  expect_true(all(is.nan(b$band$low)) && all(is.nan(b$band$high)))
  expect_false(anyNA(b$band$mean))
  expect_match(b$curve_verdict, "^Too few copies for a 95% band of the whole curve")
})

test_that("copies whose curves would not fit keep none", {
  # A million copies of 136 values keep 134e6 curve points, just under the
  # whole-curve test's 1 GiB, and ask for them at once: in 1 GB of address
  # space the call fails at the start. Of 137 values they would be just over
  # it: the test is left out and nothing big is asked for, so the copies are
  # computed until the time limit stops them. Computed to the end, that
  # would take minutes; the lines that say the test was left out are the
  # library's, as the program prints them.
  skip_on_os(c("windows", "mac", "solaris"))
  skip_if(Sys.which("bash") == "", "no bash for ulimit")
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script), add = TRUE)
  writeLines(c(
    "x <- cumsum(sin(seq_len(137) * 0.37) + cos(seq_len(137) * 0.011))",
    "for (n in c(136, 137)) {",
    "  setTimeLimit(elapsed = 2, transient = TRUE)",
    "  r <- tryCatch({ rsexp::baseline(x[seq_len(n)], count = 1e6, threads = 2); 'done' },",
    "                error = function(e) conditionMessage(e),",
    "                interrupt = function(e) 'interrupted')",
    "  setTimeLimit()",
    "  cat(n, r, '\\n')",
    "}"), script)
  rscript <- shQuote(file.path(R.home("bin"), "Rscript"))
  out <- system2("bash", c("-c", shQuote(paste("ulimit -v 1000000 && exec", rscript, "--vanilla",
                                               shQuote(script)))),
                 stdout = TRUE, stderr = FALSE,
                 env = paste0("R_LIBS=", shQuote(paste(.libPaths(), collapse = ":"))))
  expect_identical(out, c("136 not enough memory for the copies ", "137 interrupted "))
})

test_that("counts, seeds, blocks and exact out of their ranges stop with a clear error", {
  calls <- list(
    baseline = function(..., threads = 2) baseline(Nile, ..., threads = threads),
    short_memory = function(..., threads = 2) short_memory(Nile, ..., threads = threads),
    interval = function(..., threads = 2) interval(Nile, exact = TRUE, ..., threads = threads))
  for (name in names(calls)) {
    call <- calls[[name]]
    for (count in list(9, 0, -10, 1000001, 10.5)) {
      expect_error(call(count = count),
                   paste0("'count' must be a whole number from 10 to 1000000, not ",
                          format(count)), fixed = TRUE, label = name)
    }
    # NULL is interval()'s "400", and no count for the others.
    for (count in c(list(NA, "100", c(10, 20)), if (name != "interval") list(NULL))) {
      expect_error(call(count = count), "'count' must be a whole number from 10 to 1000000",
                   label = name)
    }
    for (seed in list(-1, 1.5, 2^53 + 2, NA, "12a", "-1", c(1, 2), TRUE)) {
      expect_error(call(count = 10, seed = seed), "'seed' must be a whole number from 0 to 2^53",
                   fixed = TRUE, label = name)
    }
    expect_error(call(count = 10, seed = "18446744073709551616"),
                 "'seed' must be a whole number from 0 to 18446744073709551615, not 18446744073709551616",
                 fixed = TRUE, label = name)
    expect_error(call(count = 10, threads = 0), "'threads' must be NULL or a whole number")
  }
  for (block in list(0, 26, 2.5, NA, "2")) {
    expect_error(baseline(Nile, block = block, threads = 2),
                 "'block' must be a whole number from 1 to 25 (a quarter of the values)",
                 fixed = TRUE)
  }
  for (exact in list(NA, 1, "yes", c(TRUE, FALSE))) {
    expect_error(interval(Nile, exact = exact, threads = 2), "'exact' must be TRUE or FALSE")
  }
  for (f in list(baseline, interval, short_memory)) {
    expect_error(f(c(1, 2, 3)), "at least 4 values, not 3")
    expect_error(f(c(1, 2, NA, 4)), "x\\[3\\] is NA")
    expect_error(f("a"), "not character")
  }
})

test_that("the ends of the ranges are taken, and a seed is the same as a number or digits", {
  expect_length(baseline(Nile, count = 10, block = 25, threads = 2)$copies, 10L)
  top <- baseline(Nile, count = 10, seed = "18446744073709551615", threads = 2)
  expect_match(top$lines[3], "seed 18446744073709551615$")
  expect_identical(top$seed, "18446744073709551615")
  five <- baseline(Nile, count = 10, seed = 5, threads = 2)
  expect_identical(five$copies, baseline(Nile, count = 10, seed = "0005", threads = 2)$copies)
  expect_identical(five$lines, baseline(Nile, count = 10, seed = "5", threads = 2)$lines)
  big <- short_memory(Nile, count = 10, seed = 2^53, threads = 2)
  expect_match(big$lines[4], "seed 9007199254740992$")
})

test_that("the figures and lines are the program's, when it is at hand", {
  tool <- Sys.getenv("RSEXP_BASELINE")
  skip_if(tool == "", "RSEXP_BASELINE does not name rsexp-baseline")
  dir <- tempfile("baseline")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  walk <- cumsum(sin(seq_len(500) * 0.37) + cos(seq_len(500) * 0.011) * 0.5)
  files <- c(nile = file.path(dir, "nile.txt"), walk = file.path(dir, "walk.txt"),
             constant = file.path(dir, "constant.txt"))
  writeLines(format(as.vector(Nile)), files[["nile"]])
  writeLines(sprintf("%.17g", walk), files[["walk"]])
  # H is NaN: nothing to compare, by slope or by curve.
  writeLines(rep("5", 40), files[["constant"]])
  said <- function(file, ...) system2(tool, c(..., shQuote(file)), stdout = TRUE)
  program <- function(lines) sub("exact = TRUE computes", "--exact computes", lines, fixed = TRUE)
  for (file in files) {
    x <- read_series(file)
    expect_identical(program(c(interval(x, threads = 2)$lines,
                               baseline(x, threads = 2)$lines[-(1:2)])), said(file), label = file)
    expect_identical(program(c(interval(x, threads = 2)$lines,
                               baseline(x, count = 40, block = 3, seed = 5, threads = 2)$lines[-(1:2)])),
                     said(file, "--count", "40", "--block", "3", "--seed", "5"), label = file)
    expect_identical(interval(x, exact = TRUE, count = 20, seed = 7, threads = 2)$lines,
                     said(file, "--interval", "--exact", "--count", "20", "--seed", "7"),
                     label = file)
    expect_identical(short_memory(x, count = 30, seed = 3, threads = 2)$lines,
                     said(file, "--short-memory", "--count", "30", "--seed", "3"), label = file)
  }
})
