// The compiled side of the R functions rs_curve(), hurst() and read_series().
// R/rsexp.R checks the arguments and hands over a double vector of at least
// 4 finite values and a thread count (or NULL); this side runs the library.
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
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "analysis.h"
#include "series.h"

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
    const rsexp::Ending ending =
        rsexp::curve(std::span<const double>(REAL(x), static_cast<std::size_t>(n)), out, workers,
                     interrupted);
    switch (ending) {
    case rsexp::Ending::done:
        break;
    case rsexp::Ending::stopped:
        throw Rcpp::internal::InterruptedException();
    case rsexp::Ending::no_memory:
        throw std::bad_alloc();
    case rsexp::Ending::not_finite:
        Rcpp::stop("'x' must hold finite values only");
    }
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
        const rsexp::ReadResult result =
            rsexp::read_series(file, values, [] { return !interrupted(); });
        const int error = errno != 0 ? errno : EIO;  // a directory gives EISDIR
        std::fclose(file);
        if (result == rsexp::ReadResult::no_memory) throw std::bad_alloc();
        if (result == rsexp::ReadResult::read_error) {
            if (error == EINTR) throw Rcpp::internal::InterruptedException();
            Rcpp::stop("cannot read file '%s': %s", name, std::strerror(error));
        }
        Rcpp::NumericVector out = doubles(static_cast<R_xlen_t>(values.size()));
        std::copy(values.begin(), values.end(), out.begin());
        return out;
    } catch (const std::bad_alloc&) {
        no_memory("the series");
    }
    END_RCPP
}

namespace {

const R_CallMethodDef calls[] = {
    {"rsexp_curve", reinterpret_cast<DL_FUNC>(&rsexp_curve), 2},
    {"rsexp_hurst", reinterpret_cast<DL_FUNC>(&rsexp_hurst), 2},
    {"rsexp_read", reinterpret_cast<DL_FUNC>(&rsexp_read), 1},
    {nullptr, nullptr, 0},
};

}  // namespace

extern "C" void R_init_rsexp(DllInfo* dll)
{
    R_registerRoutines(dll, nullptr, calls, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
    R_forceSymbols(dll, TRUE);
}
