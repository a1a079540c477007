test_that("read_series reads a file as the program does", {
  file <- tempfile()
  on.exit(unlink(file))
  # Numbers split across lines and tabs, the forms the program accepts, and
  # reading stops for good at the first text that starts no number.
  writeLines(c("1\t2.5 -3e2", ".5 5. +7E-1 3-4", "1e400x 8", "9"), file)
  expect_warning(x <- read_series(file), "line 3: \"1e400x 8\" holds a number too large", fixed = TRUE)
  expect_identical(x, c(1, 2.5, -300, 0.5, 5, 0.7, 3, -4))
  writeLines(c("0.1", "2.2250738585072011e-308", "1000"), file)
  expect_identical(read_series(file), c(0.1, 2.2250738585072011e-308, 1000))
  writeLines(character(), file)
  expect_identical(read_series(file), numeric())
  # The Nile, as the program's examples/nile.txt holds it: one value a line.
  writeLines(format(as.vector(Nile)), file)
  expect_identical(hurst(read_series(file), threads = 1), hurst(Nile, threads = 1))
})

test_that("a file that cannot be read is an R error", {
  missing <- file.path(tempdir(), "no such file")
  expect_error(read_series(missing), "cannot open file '.*no such file': No such file")
  expect_error(read_series(tempdir()), "cannot read file .*: Is a directory")
  expect_error(read_series(c("a", "b")), "'file' must be one file name")
  expect_error(read_series(NA_character_), "'file' must be one file name")
})

test_that("reading that stops short of the end says where", {
  file <- tempfile(fileext = ".csv")
  on.exit(unlink(file))
  # A CSV with a header: nothing read, which is an error naming the line.
  writeLines(c("date,price", "2024-01-02,101.5", "2024-01-03,99.25"), file)
  expect_error(read_series(file),
               paste0(file, ': stopped at line 1: "date,price" is not a number (a header?)'),
               fixed = TRUE)
  # Values, then a line of commas: the values, with a warning that counts them.
  writeLines(c("1.5", "2", "", "3 4", "5,6", "7"), file)
  expect_warning(x <- read_series(file),
                 paste0(file, ': stopped at line 5: "5,6" is not a number (numbers separated',
                        " by commas? only white space separates them); the 5 values before it",
                        " were read"),
                 fixed = TRUE)
  expect_identical(x, c(1.5, 2, 3, 4, 5))
  expect_null(attributes(x))
  # A file read to its end, trailing blank lines and all, gives no warning.
  writeLines(c("1.5", "2", "3 4", "", "  "), file)
  expect_no_warning(x <- read_series(file))
  expect_identical(x, c(1.5, 2, 3, 4))
  expect_null(attributes(x))
})
