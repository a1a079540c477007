test_that("every window of the Nile has the H of its own values", {
  values <- as.vector(datasets::Nile)
  h <- rolling_hurst(values, 50, threads = 2)
  expect_type(h, "double")
  expect_false(is.ts(h))
  expect_length(h, 51)
  own <- vapply(1:51, function(k) hurst(values[k:(k + 49)], threads = 1), 0)
  expect_identical(signif(h, 6), signif(own, 6))
})

test_that("a ts gives a ts with each H at the time of its window's last value", {
  h <- rolling_hurst(datasets::Nile, 50, threads = 1)
  expect_true(is.ts(h))
  expect_identical(tsp(h), c(1920, 1970, 1))
  expect_identical(time(h)[1], time(datasets::Nile)[50])
  expect_identical(as.vector(h), rolling_hurst(as.vector(datasets::Nile), 50, threads = 1))
  # window() of h and of x pick the same windows: the one ending in 1930
  # holds the values from 1881 to 1930.
  expect_identical(signif(as.vector(window(h, 1930, 1930)), 6),
                   signif(hurst(window(datasets::Nile, 1881, 1930), threads = 1), 6))
  # Every 5th window: one H each 5 years, from 1920.
  h5 <- rolling_hurst(datasets::Nile, 50, step = 5, threads = 1)
  expect_identical(tsp(h5), c(1920, 1970, 1 / 5))
  expect_identical(as.vector(h5), as.vector(h)[seq(1, 51, by = 5)])
  # Monthly: the first H at the 24th month, one every 3 months; the window
  # that ends in December 2004 (the 60th month) holds months 37 to 60.
  monthly <- ts(cumsum(sin(1:120) + cos(1:120 * 0.3)), start = c(2000, 1), frequency = 12)
  hm <- rolling_hurst(monthly, 24, step = 3, threads = 1)
  expect_identical(tsp(hm)[c(1L, 3L)], c(time(monthly)[24], 4))
  expect_length(hm, (120 - 24) %/% 3 + 1)
  december <- time(monthly)[60]
  expect_identical(signif(as.vector(window(hm, december, december)), 6),
                   signif(hurst(window(monthly, time(monthly)[37], december), threads = 1), 6))
})

test_that("a step takes every step-th window, the same bits on any thread count", {
  x <- cumsum(sin(seq_len(3000) * 0.7) + cos(seq_len(3000) * 0.013))
  every <- rolling_hurst(x, 200, threads = 1)
  expect_length(every, 2801)
  for (step in c(3, 49, 50, 2801, 1e6)) {
    h <- rolling_hurst(x, 200, step = step, threads = 2)
    expect_identical(h, every[seq(1, 2801, by = step)], label = paste("step", step))
  }
  expect_identical(rolling_hurst(x, 200, threads = 2), every)
  expect_identical(signif(rolling_hurst(x, 3000), 6), signif(hurst(x, threads = 1), 6))
})

test_that("windows in a constant stretch are NaN", {
  x <- c(rep(2, 30), cumsum(sin(1:30)))
  h <- rolling_hurst(x, 10, step = 5, threads = 1)
  expect_identical(is.nan(h), rep(c(TRUE, FALSE), c(5, 6)))
})

test_that("arguments that cannot be used stop with a clear error", {
  # The values are checked as for hurst().
  expect_error(rolling_hurst(c(1, 2, NA, 4, 5), 4), "x\\[3\\] is NA \\(1 such value\\)")
  expect_error(rolling_hurst(c(1, 2, 3), 4), "at least 4 values, not 3")
  expect_error(rolling_hurst("a", 4), "numeric vector or a univariate ts, not character")
  expect_error(rolling_hurst(matrix(1:8, 4), 4), "not 4 x 2")
  for (window in list(3, 101, 50.5, NA, Inf, "50", c(50, 60), NULL)) {
    expect_error(rolling_hurst(Nile, window),
                 "'window' must be a whole number from 4 to 100 \\(the number of values\\)",
                 label = format(window))
  }
  expect_error(rolling_hurst(Nile, 101), "\\(the number of values\\), not 101$")
  expect_error(rolling_hurst(Nile), "window")
  for (step in list(0, -1, 1.5, NA, Inf, "2", c(1, 2))) {
    expect_error(rolling_hurst(Nile, 50, step = step), "'step' must be a whole number of at least 1",
                 label = format(step))
  }
  expect_error(rolling_hurst(Nile, 50, threads = 0), "'threads' must be NULL or a whole number")
})
