// The benchmarks' series.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

// Gaussian white noise, or its running sum (a random walk) when `walk`, from
// a fixed seed. The two differ in how often a window's extreme vertex moves: a
// walk trends, so its extremes sit mostly at the newest point.
inline std::vector<double> series_of(int n, bool walk)
{
    std::mt19937_64 gen(42);
    std::normal_distribution<double> normal;
    std::vector<double> v(static_cast<std::size_t>(n));
    double sum = 0.0;
    for (double& x : v) {
        const double step = normal(gen);
        sum += step;
        x = walk ? sum : step;
    }
    return v;
}
