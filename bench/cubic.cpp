// The straightforward computation, kept only to measure against: every
// window's statistics recomputed from its values (about N^3/6 steps), the
// one-pass variance, one thread, a dot per window. Same input and report.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <locale>
#include <vector>

// For each window length from 3 to N, this averages the range of the running sum of deviations and
// the standard deviation over every start, and makes one log-log point from the two averages. The
// points, kept in order of length, are written as the table and then fitted with a least-squares
// line whose slope is H.
int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::cout << "Usage: rsexp_cubic inputfilename (outputfilename)" << std::endl;
        return 0;
    }
    std::ifstream in(argv[1]);
    in.imbue(std::locale::classic());
    std::vector<double> series;
    for (double v; in >> v;) series.push_back(v);
    const int n = static_cast<int>(series.size());
    // Leaves before the output file is opened, so a short series creates none. Three values would
    // give a single point, and no slope.
    if (n < 4) return 0;
    const auto start = std::chrono::steady_clock::now();
    std::ofstream out(argc == 3 ? std::string(argv[2]) : std::string(argv[1]) + "-rsexp");
    out << "Number of data points: " << n << std::endl;

    std::vector<double> xs, ys, window, cumulative;
    for (int len = 3; len <= n; ++len) {
        double sum_r = 0, sum_s = 0;
        const int w = n - len + 1;
        for (int j = 0; j < w; ++j) {
            std::cout << '.';
            window.assign(series.begin() + j, series.begin() + j + len);
            cumulative.assign(static_cast<std::size_t>(len), 0.0);
            double sum = 0, sumsq = 0;
            for (const double v : window) {
                sum = sum + v;
                sumsq = v * v + sumsq;
            }
            const double mean = sum / len;
            const double s = std::sqrt((sumsq - (sum * sum) / len) / len);
            for (double& v : window) v -= mean;
            // The first entry stays 0 and the last deviation is left out: all of them together sum
            // to 0 up to rounding, which the first entry already stands for. For 1, 2, 3 the
            // deviations -1, 0, 1 give 0, -1, -1, a range of 1.
            for (int k = 1; k < len; ++k) cumulative[k] = cumulative[k - 1] + window[k - 1];
            double hi = cumulative[0], lo = cumulative[0];
            for (const double e : cumulative) {
                if (e > hi) hi = e;
                if (e < lo) lo = e;
            }
            sum_r += hi - lo;
            sum_s += s;
        }
        std::cout << std::endl;
        xs.push_back(std::log(len) / std::log(10.0));
        // A ratio of averages, not an average of each window's own ratio.
        ys.push_back(std::log((sum_r / w) / (sum_s / w)) / std::log(10.0));
    }
    out << std::endl << "Log(time) Log(R/S)" << std::endl;
    for (std::size_t i = 0; i < xs.size(); ++i) out << xs[i] << ' ' << ys[i] << std::endl;
    // Lengths 3 to n give n - 2 points, so 10 values give 8.
    const int c = n - 2;
    double sx = 0, sy = 0, sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        sx += xs[i];
        sy += ys[i];
        sxy = xs[i] * ys[i] + sxy;
        sxx = xs[i] * xs[i] + sxx;
    }
    out << std::endl << "H = " << (sxy - sx * sy / c) / (sxx - sx * sx / c) << std::endl;
    std::cout << "Finished!" << std::endl;
    // The time covers the dots, the table and H, but not reading the series.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "Time taken: " << seconds << " seconds" << std::endl;
    out << std::endl << "Time taken: " << seconds << " seconds" << std::endl;
    return 0;
}
