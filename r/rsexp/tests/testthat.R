library(testthat)
library(rsexp)

test_check("rsexp")
