# Ctrl-C at R's prompt sends SIGINT to R. Here a second R process runs a long
# call inside tryCatch(interrupt = ...), and gets SIGINT in the middle of it.
# `setup` and `call` are R code; the call takes minutes uninterrupted.
interrupted_after <- function(setup, call) {
  dir <- tempfile("interrupt")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  pid_file <- file.path(dir, "pid")
  result_file <- file.path(dir, "result")
  script <- file.path(dir, "long.R")
  writeLines(c(
    setup,
    sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(pid_file)),
    sprintf("r <- tryCatch(%s, interrupt = function(e) 'interrupted')", call),
    sprintf("writeLines(c(r[[1]][1], 'went on'), %s)", deparse(result_file))), script)
  system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
          wait = FALSE, stdout = FALSE, stderr = FALSE)
  wait_for <- function(file, seconds) {
    end <- Sys.time() + seconds
    while (Sys.time() < end) {
      if (file.exists(file) && length(readLines(file, warn = FALSE)) > 0) return(TRUE)
      Sys.sleep(0.02)
    }
    FALSE
  }
  expect_true(wait_for(pid_file, 60))
  pid <- as.integer(readLines(pid_file))
  on.exit(tools::pskill(pid, tools::SIGKILL), add = TRUE, after = FALSE)
  Sys.sleep(1)  # well into the call
  sent <- Sys.time()
  tools::pskill(pid, tools::SIGINT)
  expect_true(wait_for(result_file, 30))
  took <- as.double(difftime(Sys.time(), sent, units = "secs"))
  expect_identical(readLines(result_file), c("interrupted", "went on"))
  took
}

test_that("an interrupt stops a long curve soon, and R goes on", {
  skip_on_os("windows")
  # 300,000 values: minutes of work on one thread.
  took <- interrupted_after("x <- cumsum(sin(seq_len(3e5) * 0.7) + cos(seq_len(3e5) * 0.013))",
                            "rsexp::rs_curve(x, threads = 1)")
  # The library asks about every 50 ms, and a worker ends its block of starts.
  expect_lt(took, 5)
  message(sprintf("interrupt to R's handler: %.2f s", took))
})

test_that("an interrupt stops H window by window soon, and R goes on", {
  skip_on_os("windows")
  # 49,001 windows of 1,000 values: seconds of work on each thread.
  for (threads in 1:2) {
    setup <- sprintf("x <- cumsum(sin(seq_len(%d) * 0.7) + cos(seq_len(%d) * 0.013))",
                     49001L * threads + 999L, 49001L * threads + 999L)
    call <- sprintf("rsexp::rolling_hurst(x, 1000, threads = %d)", threads)
    took <- interrupted_after(setup, call)
    expect_lt(took, 5)
    message(sprintf("%s: interrupt to R's handler: %.2f s", call, took))
  }
})

test_that("an interrupt stops the tests of memory soon, and R goes on", {
  skip_on_os("windows")
  # Ten copies, or ten fGn series at each of the 14 true H, of 30,000 values:
  # each takes about a second, all of them more than the test waits. (Many
  # short copies would take as long, but baseline() keeps every copy's curve.)
  setup <- "x <- cumsum(sin(seq_len(3e4) * 0.7) + cos(seq_len(3e4) * 0.013))"
  for (call in c("rsexp::baseline(x, count = 10, threads = 1)",
                 "rsexp::short_memory(x, count = 10, threads = 2)",
                 "rsexp::interval(x, exact = TRUE, count = 10, threads = 2)")) {
    took <- interrupted_after(setup, call)
    expect_lt(took, 5)
    message(sprintf("%s: interrupt to R's handler: %.2f s", call, took))
  }
})
