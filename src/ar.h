// An autoregressive model fitted to a series, and copies of the series made
// from it: series with the same short-range dependence (and the series' own
// values of the innovations) but no memory beyond the model's order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace rsexp {

// x_t - mean = phi[0] (x_{t-1} - mean) + ... + phi[order-1] (x_{t-order} - mean) + e_t
struct Ar {
    int order = 0;
    // The highest order fitted: the one asked for, or less for a short series
    // or one that an order below it fits exactly.
    int max_order = 0;
    double mean = 0;
    std::vector<double> phi;
    // The innovations' variance by Yule-Walker (0 for a constant series).
    double variance = 0;
    // e_t for t = order .. N - 1, less their mean.
    std::vector<double> residuals;
};

// Yule-Walker estimates, by the Levinson-Durbin recursion on the sample
// autocovariances (about the mean, divisor N), of every order 0 ..
// max_order; the order kept is the one of least AIC = N log(variance) + 2
// order (the lowest on a tie). The model is stationary. The values must be
// finite. A constant series gives order 0, variance 0 and residuals of 0.
Ar fit_ar(std::span<const double> series, int max_order);

// min(floor(10 log10 n), floor(n / 4)): orders up to where a series of n
// values still fits a model with several values for each coefficient.
int default_max_order(std::int64_t n);

// The values a copy starts with before those it keeps, so that it keeps
// only values from the model's stationary state.
std::int64_t burn_in(const Ar& ar);

// Copy `index` for `seed`, of n values (resized), the same on any thread and
// platform: burn_in(ar) values driven by residuals drawn with replacement,
// then n values driven by the residuals in a random order (all of them, or
// a random n of them; when there are fewer than n, all of them and the rest
// drawn with replacement), the mean added back.
void ar_copy(const Ar& ar, std::int64_t n, std::uint64_t seed, std::uint64_t index,
             std::vector<double>& out);

}  // namespace rsexp
