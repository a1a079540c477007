# rs_curve() from R against the program's own time for the same curve, and
# against the estimator written in plain R. Run from the top of the tree with
# the package installed (r/build.sh, R CMD INSTALL) and the program built:
#
#   Rscript bench/r_curve.R build/rsexp [RUNS]
#
# Prints, for N = 1,000 and 20,000 (walks from tools/series.py), the best of
# RUNS times (default 7) of rs_curve() on every processor (at N = 1,000 the
# mean of 100 calls) and of the program's run ("Time taken" in its report,
# which counts whole milliseconds and covers the curve, the progress dots and
# the report file), each per window, and the processor time of both (all
# threads), which a loaded machine disturbs less; runs alternate. Then the
# plain R form at N = 1,000, once, checked against rs_curve().
library(rsexp)
args <- commandArgs(trailingOnly = TRUE)
program <- normalizePath(args[1])
runs <- if (length(args) > 1) as.integer(args[2]) else 7L

windows <- function(n) (n - 1) * (n - 2) / 2

# The program's own "Time taken", and the processor time of its process
# (every thread; reading the file and writing the report included).
program_time <- function(file) {
  t <- system.time(system2(program, shQuote(file), stdout = FALSE, stderr = FALSE,
                           stdin = "/dev/null"))
  report <- readLines(paste0(file, "-rsexp"))
  c(elapsed = as.numeric(sub("^Time taken: ([0-9.]+) seconds$", "\\1",
                             grep("^Time taken", report, value = TRUE))),
    cpu = t[["user.child"]] + t[["sys.child"]])
}

for (n in c(1000, 20000)) {
  file <- tempfile(fileext = ".txt")
  system2("python3", c("tools/series.py", "walk", n, "1"), stdout = file)
  x <- read_series(file)
  # Calls a sample: system.time() counts milliseconds, and a call at
  # N = 1,000 takes a few.
  calls <- if (n <= 1000) 100L else 1L
  r <- p <- rc <- pc <- numeric()
  for (i in seq_len(runs)) {
    t <- system.time(for (k in seq_len(calls)) rs_curve(x))
    r <- c(r, t[["elapsed"]] / calls)
    rc <- c(rc, (t[["user.self"]] + t[["sys.self"]]) / calls)
    both <- program_time(file)
    p <- c(p, both[["elapsed"]])
    pc <- c(pc, both[["cpu"]])
  }
  ns <- function(t) 1e9 * t / windows(n)
  cat(sprintf("N = %d, elapsed: rs_curve best %.4f s (%.3f ns a window), program best %.4f s (%.3f ns a window); ratio %.3f\n",
              n, min(r), ns(min(r)), min(p), ns(min(p)), min(r) / min(p)))
  cat(sprintf("N = %d, processor time: rs_curve best %.4f s (%.3f ns a window), program best %.4f s (%.3f ns a window); ratio %.3f\n",
              n, min(rc), ns(min(rc)), min(pc), ns(min(pc)), min(rc) / min(pc)))
  cat("  rs_curve elapsed:", sprintf("%.4f", r), "\n  program elapsed: ", sprintf("%.4f", p),
      "\n  rs_curve processor:", sprintf("%.4f", rc), "\n  program processor: ", sprintf("%.4f", pc), "\n")
  unlink(c(file, paste0(file, "-rsexp")))
}

# The estimator as one writes it in R: every window of every length, R from
# the running sums of deviations (the first one 0), S with divisor n.
rs_plain <- function(x) {
  big_n <- length(x)
  log_rs <- numeric(big_n - 2)
  for (n in 3:big_n) {
    r_sum <- 0
    s_sum <- 0
    for (start in 1:(big_n - n + 1)) {
      w <- x[start:(start + n - 1)]
      d <- w - mean(w)
      sums <- c(0, cumsum(d[-n]))
      r_sum <- r_sum + (max(sums) - min(sums))
      s_sum <- s_sum + sqrt(sum(d * d) / n)
    }
    log_rs[n - 2] <- log10(r_sum / s_sum)
  }
  data.frame(log_n = log10(3:big_n), log_rs = log_rs)
}
file <- tempfile(fileext = ".txt")
system2("python3", c("tools/series.py", "walk", "1000", "1"), stdout = file)
x <- read_series(file)
unlink(file)
plain <- system.time(slow <- rs_plain(x))[["elapsed"]]
fast <- min(replicate(runs, system.time(rs_curve(x))[["elapsed"]]))
stopifnot(isTRUE(all.equal(slow, rs_curve(x), tolerance = 1e-9)))
cat(sprintf("N = 1000: plain R %.2f s, rs_curve %.4f s: %.0f times faster (largest difference in log_rs %.2g)\n",
            plain, fast, plain / fast, max(abs(slow$log_rs - rs_curve(x)$log_rs))))
