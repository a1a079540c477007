// generate: series of a known kind for the statistical checks of
// rsexp-baseline (tools/validate). It is written apart from the library on
// purpose: it shares no code with what it checks (the library makes its fGn
// by circulant embedding with its own FFT and random numbers; this makes it
// by the Durbin-Levinson recursion on the standard library's Mersenne
// Twister), so an error in one is not repeated in the other.
//
//   generate fgn H N SEED             fractional Gaussian noise, unit variance
//   generate ar PHI1[,PHI2...] N SEED AR(p) with standard normal innovations
//   generate white N SEED             independent standard normal values
//   generate t DF N SEED              Student's t with DF degrees of freedom
//
// One value a line, 17 significant digits, so that the reader gets back the
// very double. The same SEED gives the same series on every platform up to
// the last bits of the library's log and sqrt.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view usage =
    "Usage: generate fgn H N SEED | ar PHI1[,PHI2...] N SEED | white N SEED | t DF N SEED";

[[noreturn]] void refuse(const std::string& why)
{
    std::fprintf(stderr, "generate: %s\n%s\n", why.c_str(), usage.data());
    std::exit(2);
}

double number(const char* text, const char* what)
{
    errno = 0;
    char* end = nullptr;
    const double x = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !std::isfinite(x))
        refuse(std::string("not a number for ") + what + ": " + text);
    return x;
}

std::uint64_t whole(const char* text, const char* what)
{
    errno = 0;
    char* end = nullptr;
    const unsigned long long x = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || text[0] == '-')
        refuse(std::string("not a whole number for ") + what + ": " + text);
    return x;
}

// Normal deviates by Marsaglia's polar method: a point uniform in the unit
// disc (rejection from the square) gives two independent deviates; the
// second is kept for the next call.
class Normal {
public:
    explicit Normal(std::uint64_t seed)
    {
        // Through seed_seq so that neighbouring seeds (0, 1, 2, ...) start
        // from unrelated states; seed_seq's algorithm is fixed by the
        // standard, so the state is the same everywhere.
        std::seed_seq seq{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)};
        bits_.seed(seq);
    }

    // Uniform on [0, 1) from the top 53 bits: every double a multiple of 2^-53.
    double uniform() { return static_cast<double>(bits_() >> 11) * 0x1p-53; }

    double operator()()
    {
        if (kept_) {
            kept_ = false;
            return spare_;
        }
        double u = 0;
        double v = 0;
        double s = 0;
        do {
            u = 2 * uniform() - 1;
            v = 2 * uniform() - 1;
            s = u * u + v * v;
        } while (s >= 1 || s == 0);
        const double f = std::sqrt(-2 * std::log(s) / s);
        spare_ = v * f;
        kept_ = true;
        return u * f;
    }

private:
    std::mt19937_64 bits_;
    double spare_ = 0;
    bool kept_ = false;
};

// Autocovariance of unit-variance fGn at lag k.
double fgn_cov(double h, std::int64_t k)
{
    const double e = 2 * h;
    const double a = static_cast<double>(k);
    return 0.5 * (std::pow(std::fabs(a + 1), e) - 2 * std::pow(std::fabs(a), e) +
                  std::pow(std::fabs(a - 1), e));
}

// Exact fGn by the Durbin-Levinson (Hosking) recursion: x(t) is drawn from
// its normal distribution given x(0) .. x(t-1), whose mean is
// sum phi(t, j) x(t - j) and variance v(t); phi and v come from the
// autocovariance step by step. O(n^2) time, O(n) memory.
std::vector<double> fgn(double h, std::int64_t n, Normal& z)
{
    std::vector<double> g(static_cast<std::size_t>(n));
    for (std::int64_t k = 0; k < n; ++k)
        g[static_cast<std::size_t>(k)] = fgn_cov(h, k);
    std::vector<double> x(static_cast<std::size_t>(n));
    std::vector<double> phi(static_cast<std::size_t>(n) + 1, 0.0);
    std::vector<double> next(phi.size(), 0.0);
    double v = g[0];
    x[0] = std::sqrt(v) * z();
    for (std::int64_t t = 1; t < n; ++t) {
        const auto ut = static_cast<std::size_t>(t);
        // phi(t, t) = (g(t) - sum_{j<t} phi(t-1, j) g(t - j)) / v(t-1)
        double num = g[ut];
        for (std::size_t j = 1; j < ut; ++j)
            num -= phi[j] * g[ut - j];
        const double k = num / v;
        for (std::size_t j = 1; j < ut; ++j)
            next[j] = phi[j] - k * phi[ut - j];
        next[ut] = k;
        phi.swap(next);
        v *= 1 - k * k;
        double mean = 0;
        for (std::size_t j = 1; j <= ut; ++j)
            mean += phi[j] * x[ut - j];
        x[ut] = mean + std::sqrt(v) * z();
    }
    return x;
}

// Stationary exactly when every partial autocorrelation of the model is
// inside (-1, 1): the step-down form of the Levinson recursion takes the
// coefficients of order p back to order p - 1, the last coefficient at each
// order being that order's partial autocorrelation.
bool stationary(std::vector<double> a)
{
    while (!a.empty()) {
        const double k = a.back();
        if (!(std::fabs(k) < 1))
            return false;
        const std::size_t p = a.size();
        std::vector<double> lower(p - 1);
        for (std::size_t j = 0; j + 1 < p; ++j)
            lower[j] = (a[j] + k * a[p - 2 - j]) / (1 - k * k);
        a.swap(lower);
    }
    return true;
}

std::vector<double> coefficients(const char* text)
{
    std::vector<double> a;
    std::string s(text);
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = s.find(',', start);
        const std::string part = s.substr(start, comma == std::string::npos ? std::string::npos
                                                                            : comma - start);
        a.push_back(number(part.c_str(), "an AR coefficient"));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return a;
}

// AR(p) x(t) = sum phi(j) x(t - j) + e(t). Started at zero and run through
// a burn-in long enough that the start is forgotten to far below a double's
// precision for any model that is not within a hair of a unit root.
std::vector<double> ar(const std::vector<double>& phi, std::int64_t n, Normal& z)
{
    constexpr std::int64_t burn = 20000;
    const std::size_t p = phi.size();
    std::vector<double> past(p, 0.0); // past[0] = x(t-1), past[1] = x(t-2), ...
    std::vector<double> x;
    x.reserve(static_cast<std::size_t>(n));
    for (std::int64_t t = 0; t < burn + n; ++t) {
        double value = z();
        for (std::size_t j = 0; j < p; ++j)
            value += phi[j] * past[j];
        for (std::size_t j = p; j-- > 1;)
            past[j] = past[j - 1];
        if (p > 0)
            past[0] = value;
        if (t >= burn)
            x.push_back(value);
    }
    return x;
}

// Gamma(shape, 1) by Marsaglia and Tsang's method; a shape below 1 through
// Gamma(shape + 1) U^(1/shape).
double gamma(double shape, Normal& z)
{
    if (shape < 1) {
        const double u = 1 - z.uniform(); // in (0, 1]
        return gamma(shape + 1, z) * std::pow(u, 1 / shape);
    }
    const double d = shape - 1.0 / 3;
    const double c = 1 / std::sqrt(9 * d);
    while (true) {
        double x = 0;
        double v = 0;
        do {
            x = z();
            v = 1 + c * x;
        } while (v <= 0);
        v = v * v * v;
        const double u = 1 - z.uniform();
        if (std::log(u) < 0.5 * x * x + d - d * v + d * std::log(v))
            return d * v;
    }
}

// t = Z / sqrt(chi2(df) / df), chi2(df) = 2 Gamma(df / 2).
std::vector<double> student(double df, std::int64_t n, Normal& z)
{
    std::vector<double> x(static_cast<std::size_t>(n));
    for (auto& v : x) {
        const double normal = z();
        const double chi2 = 2 * gamma(df / 2, z);
        v = normal / std::sqrt(chi2 / df);
    }
    return x;
}

std::int64_t length(const char* text)
{
    const std::uint64_t n = whole(text, "N");
    if (n < 1 || n > (std::uint64_t{1} << 40))
        refuse(std::string("N out of range: ") + text);
    return static_cast<std::int64_t>(n);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        refuse("no kind given");
    const std::string_view kind = argv[1];
    std::vector<double> x;
    if (kind == "fgn") {
        if (argc != 5)
            refuse("fgn takes H N SEED");
        const double h = number(argv[2], "H");
        if (!(h > 0 && h < 1))
            refuse("H must be between 0 and 1");
        const std::int64_t n = length(argv[3]);
        Normal z(whole(argv[4], "SEED"));
        x = fgn(h, n, z);
    } else if (kind == "ar") {
        if (argc != 5)
            refuse("ar takes PHI1[,PHI2...] N SEED");
        const std::vector<double> phi = coefficients(argv[2]);
        if (!stationary(phi))
            refuse(std::string("the AR model is not stationary: ") + argv[2]);
        const std::int64_t n = length(argv[3]);
        Normal z(whole(argv[4], "SEED"));
        x = ar(phi, n, z);
    } else if (kind == "white") {
        if (argc != 4)
            refuse("white takes N SEED");
        const std::int64_t n = length(argv[2]);
        Normal z(whole(argv[3], "SEED"));
        x.resize(static_cast<std::size_t>(n));
        for (auto& v : x)
            v = z();
    } else if (kind == "t") {
        if (argc != 5)
            refuse("t takes DF N SEED");
        const double df = number(argv[2], "DF");
        if (!(df > 0))
            refuse("DF must be above 0");
        const std::int64_t n = length(argv[3]);
        Normal z(whole(argv[4], "SEED"));
        x = student(df, n, z);
    } else {
        refuse("unknown kind: " + std::string(kind));
    }
    for (const double v : x)
        std::printf("%.17g\n", v);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
