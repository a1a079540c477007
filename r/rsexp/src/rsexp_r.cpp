// The compiled side of the R functions rs_curve(), hurst(), rolling_hurst(),
// read_series(), baseline(), interval() and short_memory(). R/rsexp.R checks
// the arguments and hands over a double vector of at least 4 finite values, a
// thread count (or NULL), the window and step, and the tests' counts; this
// side runs the library.
//
// The work runs on worker threads while R's thread waits in the library,
// which asks it every 50 ms whether to stop. That question is put to R inside
// R_ToplevelExec(), so the jump that a user interrupt (Ctrl-C) makes ends
// there, on R's thread, and never passes the library's frames while a worker
// runs. The workers then finish their block and are joined, the library
// returns, the C++ objects are destroyed, and only then is the interrupt
// raised in R (Rcpp's END_RCPP calls Rf_onintr() for InterruptedException).
// Every R allocation is made either before any C++ object that owns memory
// exists or through Rcpp::unwindProtect(), which turns R's jump into a C++
// exception and resumes it once the frames are unwound.
#include <Rcpp.h>
#include <R_ext/Rdynload.h>

#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "analysis.h"
#include "ar.h"
#include "baseline.h"
#include "calibration.h"
#include "copies.h"
#include "envelope.h"
#include "numtext.h"
#include "rolling.h"
#include "series.h"
#include "verdict.h"

namespace {

void check_interrupt(void*)
{
    R_CheckUserInterrupt();
}

// True once the user has interrupted R. Runs on R's thread only.
bool interrupted()
{
    return R_ToplevelExec(check_interrupt, nullptr) == FALSE;
}

// The processors this process may run on: its CPU affinity where the system
// keeps one (taskset, a cpuset, a batch scheduler's binding), else every
// hardware thread.
unsigned processors()
{
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

// `threads` (NULL or an integer of at least 1, checked in R) as a worker
// count for n values: more threads than processors would only take turns on
// them, and more than window starts would have nothing to do.
unsigned thread_count(SEXP threads, R_xlen_t n)
{
    const auto most = static_cast<unsigned>(
        std::min<long long>(processors(), static_cast<long long>(n) - 2));
    if (Rf_isNull(threads)) return most;
    const int wanted = Rf_asInteger(threads);
    if (wanted == NA_INTEGER || wanted < 1) Rcpp::stop("'threads' must be at least 1");
    return std::min(static_cast<unsigned>(wanted), most);
}

// Raises what a work that did not end as done calls for.
void check(rsexp::Ending ending)
{
    switch (ending) {
    case rsexp::Ending::done:
        return;
    case rsexp::Ending::stopped:
        throw Rcpp::internal::InterruptedException();
    case rsexp::Ending::no_memory:
        throw std::bad_alloc();
    case rsexp::Ending::not_finite:
        Rcpp::stop("'x' must hold finite values only");
    }
}

// The curve of `x`, computed by the library with R's interrupt as its stop.
std::vector<rsexp::Plot> table(SEXP x, SEXP threads)
{
    if (TYPEOF(x) != REALSXP || XLENGTH(x) < 4) {
        Rcpp::stop("'x' must be a double vector of at least 4 values");
    }
    const R_xlen_t n = XLENGTH(x);
    if (n > std::numeric_limits<std::int32_t>::max()) {
        Rcpp::stop("at most 2147483647 values can be analysed, not %.0f", static_cast<double>(n));
    }
    const unsigned workers = thread_count(threads, n);
    std::vector<rsexp::Plot> out;
    // The library computes on a copy of its own, which it checks for values
    // that are not finite.
    check(rsexp::curve(std::span<const double>(REAL(x), static_cast<std::size_t>(n)), out,
                       workers, interrupted));
    return out;
}

// A double vector of `size` allocated by R; R's error on failure comes out
// as a C++ exception.
Rcpp::NumericVector doubles(R_xlen_t size)
{
    return Rcpp::unwindProtect([size] { return Rf_allocVector(REALSXP, size); });
}

[[noreturn]] void no_memory(const char* what)
{
    Rcpp::stop("not enough memory for %s", what);
}

}  // namespace

extern "C" SEXP rsexp_curve(SEXP x, SEXP threads)
{
    BEGIN_RCPP
    try {
        const std::vector<rsexp::Plot> points = table(x, threads);
        const auto size = static_cast<R_xlen_t>(points.size());
        Rcpp::NumericVector log_n = doubles(size);
        Rcpp::NumericVector log_rs = doubles(size);
        for (R_xlen_t i = 0; i < size; ++i) {
            log_n[i] = points[static_cast<std::size_t>(i)].x;
            log_rs[i] = points[static_cast<std::size_t>(i)].y;
        }
        return Rcpp::unwindProtect([&] {
            SEXP both = PROTECT(Rf_allocVector(VECSXP, 2));
            SET_VECTOR_ELT(both, 0, log_n);
            SET_VECTOR_ELT(both, 1, log_rs);
            UNPROTECT(1);
            return both;
        });
    } catch (const std::bad_alloc&) {
        no_memory("the curve");
    }
    END_RCPP
}

extern "C" SEXP rsexp_hurst(SEXP x, SEXP threads)
{
    BEGIN_RCPP
    try {
        const double h = rsexp::slope(table(x, threads));
        return Rcpp::unwindProtect([h] { return Rf_ScalarReal(h); });
    } catch (const std::bad_alloc&) {
        no_memory("the curve");
    }
    END_RCPP
}

// The H of every window of `window` values of x, one every `step` (whole
// numbers as doubles, checked in R), with R's interrupt as the stop.
extern "C" SEXP rsexp_rolling(SEXP x, SEXP window, SEXP step, SEXP threads)
{
    BEGIN_RCPP
    if (TYPEOF(x) != REALSXP || XLENGTH(x) < 4) {
        Rcpp::stop("'x' must be a double vector of at least 4 values");
    }
    const R_xlen_t n = XLENGTH(x);
    if (n > std::numeric_limits<std::int32_t>::max()) {
        Rcpp::stop("at most 2147483647 values can be analysed, not %.0f", static_cast<double>(n));
    }
    const double width = Rf_asReal(window);
    const double every = Rf_asReal(step);
    if (!(width >= 4 && width <= static_cast<double>(n)) || !(every >= 1)) {
        Rcpp::stop("'window' must be from 4 to the number of values and 'step' at least 1");
    }
    const unsigned workers = thread_count(threads, n);
    try {
        std::vector<double> h;
        // A step past the last start gives the first window alone, as n does.
        check(rsexp::rolling(std::span<const double>(REAL(x), static_cast<std::size_t>(n)),
                             static_cast<std::int64_t>(width),
                             static_cast<std::int64_t>(std::min(every, static_cast<double>(n))),
                             workers, h, interrupted));
        Rcpp::NumericVector out = doubles(static_cast<R_xlen_t>(h.size()));
        std::copy(h.begin(), h.end(), out.begin());
        return out;
    } catch (const std::bad_alloc&) {
        no_memory("the windows");
    }
    END_RCPP
}

extern "C" SEXP rsexp_read(SEXP path)
{
    BEGIN_RCPP
    if (TYPEOF(path) != STRSXP || XLENGTH(path) != 1 || STRING_ELT(path, 0) == NA_STRING) {
        Rcpp::stop("'file' must be one file name");
    }
    const std::string name = R_ExpandFileName(Rf_translateChar(STRING_ELT(path, 0)));
    try {
        std::vector<double> values;
        errno = 0;
        std::FILE* const file = std::fopen(name.c_str(), "r");
        if (file == nullptr) {
            const int error = errno != 0 ? errno : ENOENT;
            Rcpp::stop("cannot open file '%s': %s", name, std::strerror(error));
        }
        // A read that a signal interrupts goes on unless the user interrupted R.
        errno = 0;
        rsexp::Scanner::Stop stop;
        const rsexp::ReadResult result =
            rsexp::read_series(file, values, [] { return !interrupted(); }, &stop);
        const int error = errno != 0 ? errno : EIO;  // a directory gives EISDIR
        std::fclose(file);
        if (result == rsexp::ReadResult::no_memory) throw std::bad_alloc();
        if (result == rsexp::ReadResult::read_error) {
            if (error == EINTR) throw Rcpp::internal::InterruptedException();
            Rcpp::stop("cannot read file '%s': %s", name, std::strerror(error));
        }
        Rcpp::NumericVector out = doubles(static_cast<R_xlen_t>(values.size()));
        std::copy(values.begin(), values.end(), out.begin());
        // Where reading stopped short of the end (a header, commas), for
        // R/rsexp.R to make an error or a warning of it, which R raises
        // better than this side can.
        if (stop.line != 0) {
            const std::string message = values.empty() ? rsexp::stop_message(stop, 0)
                                                       : rsexp::stop_warning(stop, values.size());
            Rcpp::unwindProtect([&] {
                SEXP text = PROTECT(Rf_mkString(message.c_str()));
                Rf_setAttrib(out, Rf_install("stop"), text);
                UNPROTECT(1);
                return R_NilValue;
            });
        }
        return out;
    } catch (const std::bad_alloc&) {
        no_memory("the series");
    }
    END_RCPP
}

namespace {

// The seed, a string of decimal digits (R/rsexp.R checked that), as the
// 64-bit number it names.
std::uint64_t seed_of(SEXP seed)
{
    const char* digits = CHAR(STRING_ELT(seed, 0));
    std::uint64_t value = 0;
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    for (const char* c = digits; *c != '\0'; ++c) {
        const auto digit = static_cast<std::uint64_t>(*c - '0');
        if (*c < '0' || *c > '9' || value > (most - digit) / 10) {
            Rcpp::stop("'seed' must be a whole number from 0 to 18446744073709551615, not %s",
                       digits);
        }
        value = value * 10 + digit;
    }
    return value;
}

// One element of a result: numbers or lines of text, kept in C++ until the
// whole result is known, so that R allocates it all in one go.
struct Part {
    enum class Kind { reals, integers, texts };
    const char* name;
    Kind kind;
    std::vector<double> reals;
    std::vector<std::string> texts;
};

Part reals(const char* name, std::vector<double> values)
{
    return {name, Part::Kind::reals, std::move(values), {}};
}

Part real(const char* name, double value)
{
    return reals(name, {value});
}

// A count, at most 2^31 - 1 (the values, the copies, the lengths).
Part integer(const char* name, std::int64_t value)
{
    return {name, Part::Kind::integers, {static_cast<double>(value)}, {}};
}

Part texts(const char* name, std::vector<std::string> lines)
{
    return {name, Part::Kind::texts, {}, std::move(lines)};
}

Part text(const char* name, std::string line)
{
    return texts(name, {std::move(line)});
}

// The parts as a named list. Inside unwindProtect only R's API runs, on
// what the parts hold, so that an R error there skips no C++ destructor.
SEXP list_of(const std::vector<Part>& parts)
{
    return Rcpp::unwindProtect([&parts] {
        const auto size = static_cast<R_xlen_t>(parts.size());
        SEXP list = PROTECT(Rf_allocVector(VECSXP, size));
        SEXP names = PROTECT(Rf_allocVector(STRSXP, size));
        Rf_setAttrib(list, R_NamesSymbol, names);
        for (R_xlen_t i = 0; i < size; ++i) {
            const Part& part = parts[static_cast<std::size_t>(i)];
            SET_STRING_ELT(names, i, Rf_mkChar(part.name));
            if (part.kind == Part::Kind::texts) {
                const auto count = static_cast<R_xlen_t>(part.texts.size());
                SEXP lines = Rf_allocVector(STRSXP, count);
                SET_VECTOR_ELT(list, i, lines);
                for (R_xlen_t j = 0; j < count; ++j) {
                    SET_STRING_ELT(lines, j,
                                   Rf_mkCharCE(part.texts[static_cast<std::size_t>(j)].c_str(),
                                               CE_UTF8));
                }
                continue;
            }
            const auto count = static_cast<R_xlen_t>(part.reals.size());
            if (part.kind == Part::Kind::integers) {
                SEXP values = Rf_allocVector(INTSXP, count);
                SET_VECTOR_ELT(list, i, values);
                for (R_xlen_t j = 0; j < count; ++j)
                    INTEGER(values)[j] = static_cast<int>(part.reals[static_cast<std::size_t>(j)]);
            } else {
                SEXP values = Rf_allocVector(REALSXP, count);
                SET_VECTOR_ELT(list, i, values);
                std::copy(part.reals.begin(), part.reals.end(), REAL(values));
            }
        }
        UNPROTECT(2);
        return list;
    });
}

// The lines of a result as rsexp-baseline prints them: the series' count
// and H, then the test's own lines, which the library words for every front
// end.
std::vector<std::string> lines_of(std::int64_t n, double h, const std::vector<std::string>& rest)
{
    std::vector<std::string> lines = {"Number of data points: " + rsexp::integer_text(n),
                                      "H = " + rsexp::real_text(h)};
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
}

// The figures of the copies' standing that every kind of copy has.
void add_standing(std::vector<Part>& parts, const rsexp::Standing& s, std::vector<double> h)
{
    parts.push_back(reals("copies", std::move(h)));
    parts.push_back(integer("counted", s.counted));
    parts.push_back(real("mean", s.mean));
    parts.push_back(real("sd", s.sd));
    parts.push_back(real("low", s.low));
    parts.push_back(real("high", s.high));
    parts.push_back(integer("reach", s.reach));
    parts.push_back(integer("ties", s.ties));
    parts.push_back(real("p", s.p));
}

std::span<const double> values_of(SEXP x)
{
    return {REAL(x), static_cast<std::size_t>(XLENGTH(x))};
}

}  // namespace

// The copies' limits, for R/rsexp.R's checks and messages.
extern "C" SEXP rsexp_copy_limits()
{
    BEGIN_RCPP
    return Rcpp::unwindProtect([] {
        SEXP limits = Rf_allocVector(INTSXP, 2);
        INTEGER(limits)[0] = rsexp::fewest_copies;
        INTEGER(limits)[1] = rsexp::most_copies;
        return limits;
    });
    END_RCPP
}

// rsexp-baseline's default run without the calibration: the series' H and
// whole curve against `count` shuffled copies. The whole-curve test keeps
// every copy's curve, so it is left out, as the program leaves it out, when
// those would not fit in memory: its figures are then NULL.
extern "C" SEXP rsexp_baseline(SEXP x, SEXP count, SEXP block, SEXP seed, SEXP threads)
{
    BEGIN_RCPP
    try {
        const std::vector<rsexp::Plot> points = table(x, threads);
        const std::span<const double> series = values_of(x);
        const auto n = static_cast<std::int64_t>(series.size());
        rsexp::Shuffles shuffles;
        shuffles.count = Rf_asInteger(count);
        shuffles.block = static_cast<std::int64_t>(Rf_asReal(block));
        shuffles.seed = seed_of(seed);
        const bool whole_curve = rsexp::curves_fit(n, shuffles.count);
        std::vector<double> h, curves;
        check(rsexp::baseline(series, shuffles, thread_count(threads, XLENGTH(x)), h,
                              whole_curve ? &curves : nullptr, interrupted));
        const double series_h = rsexp::slope(points);
        const rsexp::Standing s = rsexp::standing(series_h, h);
        std::vector<double> log_n(points.size()), series_y(points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            log_n[i] = points[i].x;
            series_y[i] = points[i].y;
        }
        rsexp::Envelope band;
        if (whole_curve) band = rsexp::envelope(series_y, curves, shuffles.count);
        curves = {};
        const auto lengths = static_cast<std::int64_t>(points.size());
        const std::vector<std::string> lines =
            rsexp::shuffle_lines(s, whole_curve ? &band : nullptr, series_h, shuffles, lengths);
        // The slope test's sentence is among the lines when H could be
        // compared with the copies; otherwise the last line says why not,
        // and stands for both tests. The last line is the whole curve's
        // otherwise: its verdict, or why it was left out.
        const std::string slope_verdict = rsexp::slope_verdict(s, shuffles.block);
        const bool compared = std::find(lines.begin(), lines.end(), slope_verdict) != lines.end();

        std::vector<Part> parts;
        parts.push_back(integer("n", n));
        parts.push_back(real("h", series_h));
        add_standing(parts, s, std::move(h));
        parts.push_back(text("verdict", compared ? slope_verdict : lines.back()));
        parts.push_back(text("curve_verdict", lines.back()));
        parts.push_back(reals("log_n", std::move(log_n)));
        if (whole_curve) {
            parts.push_back(real("curve_p", band.p));
            parts.push_back(integer("outside", band.outside));
            parts.push_back(reals("band_mean", std::move(band.mean)));
            parts.push_back(reals("band_low", std::move(band.low)));
            parts.push_back(reals("band_high", std::move(band.high)));
        }
        parts.push_back(texts("lines", lines_of(n, series_h, lines)));
        return list_of(parts);
    } catch (const std::bad_alloc&) {
        no_memory("the copies");
    }
    END_RCPP
}

// rsexp-baseline --interval: the calibrated H and its 95 % interval, from
// the table or (exact, or below the table's shortest N) simulated at N.
extern "C" SEXP rsexp_interval(SEXP x, SEXP exact, SEXP count, SEXP seed, SEXP threads)
{
    BEGIN_RCPP
    try {
        const std::vector<rsexp::Plot> points = table(x, threads);
        const auto n = static_cast<std::int64_t>(XLENGTH(x));
        const int per_h = Rf_isNull(count) ? rsexp::calibration_series : Rf_asInteger(count);
        const bool simulated = Rf_asLogical(exact) == TRUE || n < rsexp::tabled_shortest();
        rsexp::Calibration calibration;
        if (simulated) {
            check(rsexp::simulate(n, per_h, seed_of(seed), thread_count(threads, XLENGTH(x)),
                                  calibration, interrupted));
        } else {
            calibration = *rsexp::tabled(std::min(n, rsexp::tabled_longest()));
        }
        const double h = rsexp::slope(points);
        const rsexp::Interval found = rsexp::calibrate(calibration, h);
        const std::vector<std::string> lines =
            rsexp::interval_lines(calibration, simulated, h, n, "exact = TRUE");
        std::vector<Part> parts;
        parts.push_back(integer("n", n));
        parts.push_back(real("h", h));
        parts.push_back(real("calibrated", found.h));
        parts.push_back(real("low", found.low));
        parts.push_back(real("high", found.high));
        parts.push_back(text("note", rsexp::calibration_note(calibration, simulated)));
        parts.push_back(integer("simulated", simulated ? 1 : 0));
        parts.push_back(integer("calibration_n", calibration.n));
        parts.push_back(integer("series_per_h", calibration.copies));
        parts.push_back(texts("lines", lines_of(n, h, lines)));
        return list_of(parts);
    } catch (const std::bad_alloc&) {
        no_memory("the calibration");
    }
    END_RCPP
}

// rsexp-baseline --short-memory: the series' H against copies from an AR
// model fitted to it.
extern "C" SEXP rsexp_short_memory(SEXP x, SEXP count, SEXP seed, SEXP threads)
{
    BEGIN_RCPP
    try {
        const std::vector<rsexp::Plot> points = table(x, threads);
        const std::span<const double> series = values_of(x);
        const auto n = static_cast<std::int64_t>(series.size());
        const int copies = Rf_asInteger(count);
        const std::uint64_t s = seed_of(seed);
        const rsexp::Ar model = rsexp::fit_ar(series, rsexp::default_max_order(n));
        const rsexp::Maker make = [&model, n, s](std::uint64_t k, std::vector<double>& out) {
            rsexp::ar_copy(model, n, s, k, out);
        };
        std::vector<double> h;
        check(rsexp::copies(n, copies, make, thread_count(threads, XLENGTH(x)), h, nullptr,
                            interrupted));
        const double series_h = rsexp::slope(points);
        const rsexp::Standing standing = rsexp::standing(series_h, h);

        const std::vector<std::string> lines =
            rsexp::short_memory_lines(standing, model, series_h, copies, s);

        std::vector<Part> parts;
        parts.push_back(integer("n", n));
        parts.push_back(real("h", series_h));
        parts.push_back(integer("order", model.order));
        parts.push_back(integer("max_order", model.max_order));
        parts.push_back(reals("phi", model.phi));
        add_standing(parts, standing, std::move(h));
        parts.push_back(text("verdict", lines.back()));
        parts.push_back(texts("lines", lines_of(n, series_h, lines)));
        return list_of(parts);
    } catch (const std::bad_alloc&) {
        no_memory("the copies");
    }
    END_RCPP
}

namespace {

const R_CallMethodDef calls[] = {
    {"rsexp_curve", reinterpret_cast<DL_FUNC>(&rsexp_curve), 2},
    {"rsexp_hurst", reinterpret_cast<DL_FUNC>(&rsexp_hurst), 2},
    {"rsexp_rolling", reinterpret_cast<DL_FUNC>(&rsexp_rolling), 4},
    {"rsexp_read", reinterpret_cast<DL_FUNC>(&rsexp_read), 1},
    {"rsexp_copy_limits", reinterpret_cast<DL_FUNC>(&rsexp_copy_limits), 0},
    {"rsexp_baseline", reinterpret_cast<DL_FUNC>(&rsexp_baseline), 5},
    {"rsexp_interval", reinterpret_cast<DL_FUNC>(&rsexp_interval), 5},
    {"rsexp_short_memory", reinterpret_cast<DL_FUNC>(&rsexp_short_memory), 4},
    {nullptr, nullptr, 0},
};

}  // namespace

extern "C" void R_init_rsexp(DllInfo* dll)
{
    R_registerRoutines(dll, nullptr, calls, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
    R_forceSymbols(dll, TRUE);
}
