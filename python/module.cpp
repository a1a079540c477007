// rsexp._rsexp: the analysis on NumPy arrays, H window by window, and
// rsexp-baseline's tests of memory. The package rsexp re-exports its
// functions. Their docstrings come from rsexp/__init__.pyi, the stubs that
// editors read (docstrings.h is made from it at build time); the classes of
// the tests' results are Python's, in rsexp/_results.py.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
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
#include "docstrings.h"
#include "envelope.h"
#include "numtext.h"
#include "rolling.h"
#include "series.h"
#include "verdict.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

using Array = py::array_t<double, py::array::c_style>;

// The GIL, let go while the library works, and taken back for a moment
// whenever the work asks Python something. At interpreter shutdown, taking it
// back ends a daemon thread: Python calls pthread_exit, a forced unwind
// through the library (which joins its workers on the way out) and through
// this object. Taking the GIL again in that unwind would end the process, so
// while signalled() takes it back this object holds no thread state, and its
// destructor then leaves the GIL alone. The frames between here and Python
// hold no Python object, so the unwind releases none without the GIL.
class Unlocked {
public:
    Unlocked() : state_(PyEval_SaveThread()) {}
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;
    ~Unlocked()
    {
        if (state_ != nullptr) PyEval_RestoreThread(state_);
    }

    // Runs the Python signal handlers that are due, with the GIL; true when
    // one raised (Ctrl-C's KeyboardInterrupt), its exception then set.
    bool signalled()
    {
        PyEval_RestoreThread(std::exchange(state_, nullptr));  // may end the thread
        const bool raised = PyErr_CheckSignals() != 0;
        state_ = PyEval_SaveThread();
        return raised;
    }

private:
    PyThreadState* state_;
};

std::string number_text(double v)
{
    if (std::isnan(v)) return "nan";
    return v > 0 ? "inf" : "-inf";
}

// What values[i] was, for the message about the value `copied` that is not
// finite in the float64 copy. The cast hides two kinds of input behind nan
// and inf: None in a list (NumPy turns it into nan) and a number too large
// for a double, such as the long double 1e400, finite where it came from.
std::string given_text(const py::array& given, std::size_t i, double copied)
{
    const py::object item = given[py::int_(i)];
    if (item.is_none()) return "None";
    if (std::isinf(copied)) {
        try {
            const py::module_ numpy = py::module_::import("numpy");
            if (numpy.attr("isfinite")(item).cast<bool>()) {
                return py::str(item).cast<std::string>() + ", out of range of a double";
            }
        } catch (const py::error_already_set&) {
            // An object that isfinite() does not know (a Decimal): its inf
            // is all that can be told.
        } catch (const py::cast_error&) {
        }
    }
    return number_text(copied);
}

// `values` as the call's own float64 copy: at least 4 finite values, made
// and checked with the GIL held. The work runs on this copy, so another
// Python thread that writes into the caller's array meanwhile changes nothing.
std::vector<double> series_of(const py::handle& values)
{
    const py::module_ numpy = py::module_::import("numpy");
    // Conversion to float64 would keep only the real part of complex values,
    // and asarray() keeps the data of a masked array without its mask.
    const py::array given = numpy.attr("asarray")(values);
    if (given.dtype().kind() == 'c') {
        throw py::type_error("values must be real numbers, not " +
                             py::str(given.dtype()).cast<std::string>());
    }
    // A value beyond a double's range (a long double) becomes inf, which the
    // check below refuses with its index: NumPy's overflow warning would only
    // say the same thing first, or fail the call without an index where
    // warnings are errors.
    const py::object quiet = numpy.attr("errstate")("over"_a = "ignore");
    quiet.attr("__enter__")();
    py::array any;
    try {
        any = numpy.attr("asarray")(given, "dtype"_a = numpy.attr("float64"));
    } catch (...) {
        quiet.attr("__exit__")(py::none(), py::none(), py::none());
        throw;
    }
    quiet.attr("__exit__")(py::none(), py::none(), py::none());
    if (any.ndim() != 1) {
        throw py::value_error("values must be 1-D, not " + std::to_string(any.ndim()) + "-D");
    }
    const py::object ma = numpy.attr("ma");
    if (py::isinstance(values, ma.attr("MaskedArray"))) {
        const py::array masked = numpy.attr("flatnonzero")(ma.attr("getmaskarray")(values));
        if (masked.size() > 0) {
            throw py::value_error(
                "values must have no masked value, and values[" +
                std::to_string(masked.attr("item")(0).cast<long long>()) +
                "] is masked; leave masked values out with values.compressed(), or fill "
                "them with values.filled(...)");
        }
    }
    const auto n = static_cast<std::size_t>(any.size());
    if (n < 4) {
        throw py::value_error("the calculation requires at least 4 values, not " +
                              std::to_string(n));
    }
    if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw py::value_error("at most 2147483647 values can be analysed, not " +
                              std::to_string(n));
    }
    // asarray() gave native float64, at any stride (and maybe unaligned).
    std::vector<double> series(n);
    const auto* const from = static_cast<const char*>(any.data());
    const py::ssize_t step = any.strides(0);
    for (std::size_t i = 0; i < n; ++i) {
        std::memcpy(&series[i], from + static_cast<py::ssize_t>(i) * step, sizeof(double));
        if (!std::isfinite(series[i])) {
            throw py::value_error("values must be finite, and values[" + std::to_string(i) +
                                  "] is " + given_text(given, i, series[i]));
        }
    }
    return series;
}

// The processors this process may run on: its CPU affinity where the system
// keeps one (taskset, a cpuset, a batch scheduler's binding), else every
// hardware thread.
unsigned processors()
{
    const py::module_ os = py::module_::import("os");
    if (py::hasattr(os, "sched_getaffinity")) {
        const std::size_t count = py::len(os.attr("sched_getaffinity")(0));
        if (count > 0) return static_cast<unsigned>(count);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

// `threads` (None or an integer of at least 1) as a worker count for n values.
unsigned thread_count(const py::handle& threads, std::size_t n)
{
    // More threads than processors only take turns on them, each with memory
    // of its own and a block to finish before a stop; more threads than
    // window starts would have nothing to do.
    const auto most = static_cast<unsigned>(
        std::min<unsigned long long>(processors(), static_cast<unsigned long long>(n - 2)));
    if (threads.is_none()) return most;
    const auto count = py::reinterpret_steal<py::object>(PyNumber_Index(threads.ptr()));
    if (!count) throw py::error_already_set();  // TypeError, as for any index
    int overflow = 0;
    const long long wanted = PyLong_AsLongLongAndOverflow(count.ptr(), &overflow);
    if (overflow < 0 || (overflow == 0 && wanted < 1)) {
        throw py::value_error("threads must be at least 1, not " +
                              py::str(count).cast<std::string>());
    }
    if (overflow > 0) return most;
    return static_cast<unsigned>(std::min(static_cast<unsigned long long>(wanted),
                                          static_cast<unsigned long long>(most)));
}

// Raises what a work that did not end as done calls for: the exception a
// signal handler set (Ctrl-C's KeyboardInterrupt), or MemoryError.
void check(rsexp::Ending ending)
{
    switch (ending) {
    case rsexp::Ending::done:
        return;
    case rsexp::Ending::stopped:
        throw py::error_already_set();
    case rsexp::Ending::no_memory:
        throw std::bad_alloc();
    case rsexp::Ending::not_finite:  // the copy was checked already
        throw py::value_error("values must be finite");
    }
}

// The program's table for `values`, computed without the GIL. A signal
// handler that raises (Ctrl-C's KeyboardInterrupt) stops the work, and its
// exception is raised here.
std::vector<rsexp::Plot> table(const py::handle& values, const py::handle& threads)
{
    const std::vector<double> series = series_of(values);
    const unsigned workers = thread_count(threads, series.size());
    std::vector<rsexp::Plot> out;
    rsexp::Ending ending{};
    {
        Unlocked unlocked;
        ending = rsexp::curve(std::span<const double>(series), out, workers,
                              [&unlocked] { return unlocked.signalled(); });
    }
    check(ending);
    return out;
}

py::tuple curve(const py::handle& values, const py::handle& threads)
{
    const std::vector<rsexp::Plot> points = table(values, threads);
    const auto count = static_cast<py::ssize_t>(points.size());
    Array x(count), y(count);
    double* xs = x.mutable_data();
    double* ys = y.mutable_data();
    for (std::size_t i = 0; i < points.size(); ++i) {
        xs[i] = points[i].x;
        ys[i] = points[i].y;
    }
    return py::make_tuple(x, y);
}

double hurst(const py::handle& values, const py::handle& threads)
{
    return rsexp::slope(table(values, threads));
}

// An integer argument of at least `least`, as a Python index.
long long index_of(const py::handle& value, const char* name, long long least, long long most)
{
    const auto index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index) throw py::error_already_set();  // TypeError, as for any index
    int overflow = 0;
    const long long got = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow != 0 || got < least || got > most) {
        throw py::value_error(std::string(name) + " must be from " + std::to_string(least) +
                              " to " + std::to_string(most) + ", not " +
                              py::str(index).cast<std::string>());
    }
    return got;
}

// A count of copies (or of series at each true H) as every front end takes
// it: rsexp-baseline's limits. An argument left out is nullptr, and takes
// `otherwise`.
int count_of(const py::handle& count, int otherwise)
{
    if (!count) return otherwise;
    return static_cast<int>(index_of(count, "count", rsexp::fewest_copies, rsexp::most_copies));
}

// The seed, 0 when left out (nullptr).
std::uint64_t seed_of(const py::handle& seed)
{
    if (!seed) return 0;
    const auto wide = py::reinterpret_steal<py::object>(PyNumber_Index(seed.ptr()));
    if (!wide) throw py::error_already_set();
    const unsigned long long s = PyLong_AsUnsignedLongLong(wide.ptr());
    if (PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        throw py::value_error("seed must be from 0 to 18446744073709551615, not " +
                              py::str(wide).cast<std::string>());
    }
    return s;
}

Array array_of(const std::vector<double>& values)
{
    Array out(static_cast<py::ssize_t>(values.size()));
    std::copy(values.begin(), values.end(), out.mutable_data());
    return out;
}

// An integer argument as a long long: `overflow` is -1 or 1 for one beyond
// that range, and `text` is the number as Python writes it.
long long integer_of(const py::handle& value, int& overflow, std::string& text)
{
    const auto index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index) throw py::error_already_set();  // TypeError, as for any index
    overflow = 0;
    const long long got = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    text = py::str(index).cast<std::string>();
    return got;
}

// The H of every window of `window` values, one every `step`, computed
// without the GIL and stopped as curve() is.
Array rolling(const py::handle& values, const py::handle& window, const py::handle& step,
              const py::handle& threads)
{
    const std::vector<double> series = series_of(values);
    const auto n = static_cast<long long>(series.size());
    int overflow = 0;
    std::string text;
    const long long width = integer_of(window, overflow, text);
    if (overflow != 0 || width < 4 || width > n) {
        throw py::value_error("window must be from 4 to the number of values, " +
                              std::to_string(n) + ", not " + text);
    }
    long long every = 1;
    if (step) {
        every = integer_of(step, overflow, text);
        if (overflow < 0 || (overflow == 0 && every < 1)) {
            throw py::value_error("step must be at least 1, not " + text);
        }
        // A step too large for a long long leaves the first window alone, as
        // any step past the last start does.
        if (overflow > 0) every = n;
    }
    const unsigned workers = thread_count(threads, series.size());
    std::vector<double> h;
    rsexp::Ending ending{};
    {
        Unlocked unlocked;
        ending = rsexp::rolling(std::span<const double>(series), width, every, workers, h,
                                [&unlocked] { return unlocked.signalled(); });
    }
    check(ending);
    return array_of(h);
}

// The result object `name` of rsexp._results with these fields.
py::object result(const char* name, const py::dict& fields)
{
    return py::module_::import("rsexp._results").attr(name)(**fields);
}

// The figures of the copies' standing that every kind of copy has.
void standing_fields(py::dict& fields, const rsexp::Standing& s, const std::vector<double>& h)
{
    fields["copies"] = array_of(h);
    fields["counted"] = s.counted;
    fields["mean"] = s.mean;
    fields["sd"] = s.sd;
    fields["low"] = s.low;
    fields["high"] = s.high;
    fields["reach"] = s.reach;
    fields["ties"] = s.ties;
    fields["p"] = s.p;
}

// The lines of a result as rsexp-baseline prints them: the series' count
// and H, then the test's own lines, which the library words for every front
// end.
py::tuple lines_of(std::int64_t n, double h, const std::vector<std::string>& rest)
{
    py::tuple out(rest.size() + 2);
    out[0] = py::str("Number of data points: " + rsexp::integer_text(n));
    out[1] = py::str("H = " + rsexp::real_text(h));
    for (std::size_t i = 0; i < rest.size(); ++i) out[i + 2] = py::str(rest[i]);
    return out;
}

// rsexp-baseline's default run without the calibration: the series' H and
// whole curve against `count` shuffled copies, computed without the GIL.
// The whole-curve test keeps every copy's curve, so it is left out, as the
// program leaves it out, when those would not fit in memory.
py::object baseline(const py::handle& values, const py::handle& count, const py::handle& block,
                    const py::handle& seed, const py::handle& threads)
{
    const std::vector<double> series = series_of(values);
    const auto n = static_cast<std::int64_t>(series.size());
    rsexp::Shuffles shuffles;
    shuffles.count = count_of(count, shuffles.count);
    if (block) shuffles.block = index_of(block, "block", 1, std::max<std::int64_t>(1, n / 4));
    shuffles.seed = seed_of(seed);
    const unsigned workers = thread_count(threads, series.size());
    const bool whole_curve = rsexp::curves_fit(n, shuffles.count);
    std::vector<rsexp::Plot> points;
    std::vector<double> h, curves;
    double series_h = 0;
    rsexp::Standing s;
    rsexp::Envelope band;
    rsexp::Ending ending{};
    {
        Unlocked unlocked;
        const rsexp::Stop stop = [&unlocked] { return unlocked.signalled(); };
        ending = rsexp::curve(std::span<const double>(series), points, workers, stop);
        if (ending == rsexp::Ending::done) {
            ending = rsexp::baseline(std::span<const double>(series), shuffles, workers, h,
                                     whole_curve ? &curves : nullptr, stop);
        }
        if (ending == rsexp::Ending::done) {
            series_h = rsexp::slope(points);
            s = rsexp::standing(series_h, h);
            if (whole_curve) {
                std::vector<double> series_y(points.size());
                for (std::size_t i = 0; i < points.size(); ++i) series_y[i] = points[i].y;
                band = rsexp::envelope(series_y, curves, shuffles.count);
            }
        }
    }
    check(ending);
    curves = {};
    const auto lengths = static_cast<std::int64_t>(points.size());
    const std::vector<std::string> lines =
        rsexp::shuffle_lines(s, whole_curve ? &band : nullptr, series_h, shuffles, lengths);
    // The slope test's sentence is among the lines when H could be compared
    // with the copies; otherwise the last line says why not, and stands for
    // both tests. The last line is the whole curve's otherwise: its verdict,
    // or why it was left out.
    const std::string slope_verdict = rsexp::slope_verdict(s, shuffles.block);
    const bool compared = std::find(lines.begin(), lines.end(), slope_verdict) != lines.end();

    Array x(lengths);
    double* xs = x.mutable_data();
    for (std::size_t i = 0; i < points.size(); ++i) xs[i] = points[i].x;
    py::dict fields;
    fields["n"] = n;
    fields["h"] = series_h;
    fields["count"] = shuffles.count;
    fields["block"] = shuffles.block;
    fields["seed"] = shuffles.seed;
    standing_fields(fields, s, h);
    fields["verdict"] = compared ? slope_verdict : lines.back();
    fields["x"] = x;
    fields["band"] = py::none();
    fields["curve_p"] = py::none();
    fields["outside"] = py::none();
    if (whole_curve) {
        py::array_t<double> edges({static_cast<py::ssize_t>(lengths), py::ssize_t{3}});
        double* e = edges.mutable_data();
        for (std::size_t i = 0; i < points.size(); ++i) {
            e[3 * i] = band.mean[i];
            e[3 * i + 1] = band.low[i];
            e[3 * i + 2] = band.high[i];
        }
        fields["band"] = edges;
        fields["curve_p"] = band.p;
        fields["outside"] = band.outside;
    }
    fields["curve_verdict"] = lines.back();
    fields["lines"] = lines_of(n, series_h, lines);
    return result("Baseline", fields);
}

// rsexp-baseline --interval: the calibrated H and its 95 % interval, from
// the table or (exact, or below the table's shortest N) simulated at N.
py::object interval(const py::handle& values, const py::handle& exact, const py::handle& count,
                    const py::handle& seed, const py::handle& threads)
{
    const std::vector<double> series = series_of(values);
    const auto n = static_cast<std::int64_t>(series.size());
    const int is_exact = PyObject_IsTrue(exact.ptr());
    if (is_exact < 0) throw py::error_already_set();
    const int per_h = count.is_none() ? rsexp::calibration_series : count_of(count, 0);
    const std::uint64_t s = seed_of(seed);
    const unsigned workers = thread_count(threads, series.size());
    const bool simulated = is_exact != 0 || n < rsexp::tabled_shortest();
    std::vector<rsexp::Plot> points;
    rsexp::Calibration calibration;
    rsexp::Ending ending{};
    {
        Unlocked unlocked;
        const rsexp::Stop stop = [&unlocked] { return unlocked.signalled(); };
        ending = rsexp::curve(std::span<const double>(series), points, workers, stop);
        if (ending == rsexp::Ending::done) {
            if (simulated)
                ending = rsexp::simulate(n, per_h, s, workers, calibration, stop);
            else
                calibration = *rsexp::tabled(std::min(n, rsexp::tabled_longest()));
        }
    }
    check(ending);
    const double h = rsexp::slope(points);
    const rsexp::Interval found = rsexp::calibrate(calibration, h);
    const std::vector<std::string> lines =
        rsexp::interval_lines(calibration, simulated, h, n, "exact=True");
    py::dict fields;
    fields["n"] = n;
    fields["h"] = h;
    fields["calibrated"] = found.h;
    fields["low"] = found.low;
    fields["high"] = found.high;
    fields["note"] = rsexp::calibration_note(calibration, simulated);
    fields["simulated"] = simulated;
    fields["calibration_n"] = calibration.n;
    fields["series_per_h"] = calibration.copies;
    fields["lines"] = lines_of(n, h, lines);
    return result("Interval", fields);
}

// rsexp-baseline --short-memory: the series' H against copies from an AR
// model fitted to it, computed without the GIL.
py::object short_memory(const py::handle& values, const py::handle& count, const py::handle& seed,
                        const py::handle& max_order, const py::handle& threads)
{
    const std::vector<double> series = series_of(values);
    const auto n = static_cast<std::int64_t>(series.size());
    const int copies = count_of(count, rsexp::Shuffles{}.count);
    const std::uint64_t s = seed_of(seed);
    const int highest = max_order.is_none()
                            ? rsexp::default_max_order(n)
                            : static_cast<int>(index_of(max_order, "max_order", 0, n - 1));
    const unsigned workers = thread_count(threads, series.size());
    std::vector<rsexp::Plot> points;
    rsexp::Ar model;
    std::vector<double> h;
    rsexp::Ending ending{};
    {
        Unlocked unlocked;
        const rsexp::Stop stop = [&unlocked] { return unlocked.signalled(); };
        ending = rsexp::curve(std::span<const double>(series), points, workers, stop);
        if (ending == rsexp::Ending::done) {
            model = rsexp::fit_ar(series, highest);
            const rsexp::Maker make = [&model, n, s](std::uint64_t k, std::vector<double>& out) {
                rsexp::ar_copy(model, n, s, k, out);
            };
            ending = rsexp::copies(n, copies, make, workers, h, nullptr, stop);
        }
    }
    check(ending);
    const double series_h = rsexp::slope(points);
    const rsexp::Standing standing = rsexp::standing(series_h, h);

    const std::vector<std::string> lines =
        rsexp::short_memory_lines(standing, model, series_h, copies, s);
    py::dict fields;
    fields["n"] = n;
    fields["h"] = series_h;
    fields["count"] = copies;
    fields["seed"] = s;
    fields["order"] = model.order;
    fields["max_order"] = model.max_order;
    fields["phi"] = array_of(model.phi);
    standing_fields(fields, standing, h);
    fields["verdict"] = lines.back();
    fields["lines"] = lines_of(n, series_h, lines);
    return result("ShortMemory", fields);
}

[[noreturn]] void raise_os_error(int error, const py::handle& path)
{
    errno = error;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.ptr());
    throw py::error_already_set();
}

// `path` as the name the C library opens.
#ifdef _WIN32
std::wstring file_name(const py::handle& path)
{
    const py::module_ os = py::module_::import("os");
    std::wstring name = py::str(os.attr("fspath")(path)).cast<std::wstring>();
    if (name.find(L'\0') != std::wstring::npos) {
        throw py::value_error("embedded null character in path");
    }
    return name;
}
#else
std::string file_name(const py::handle& path)
{
    const py::module_ os = py::module_::import("os");
    std::string name = py::bytes(os.attr("fsencode")(path));
    if (name.find('\0') != std::string::npos) throw py::value_error("embedded null byte in path");
    return name;
}
#endif

// Opens `path` for reading as the program does, or sets `error`. An open
// that a signal interrupts (a FIFO waiting for its writer) is tried again
// once the signal handlers have run, as Python's own open() does; when one
// raises, its exception is left set.
std::FILE* open_series(const py::handle& path, int& error)
{
    const auto name = file_name(path);
    Unlocked unlocked;
    std::FILE* file = nullptr;
    do {
        errno = 0;
#ifdef _WIN32
        file = _wfopen(name.c_str(), L"r");
#else
        file = std::fopen(name.c_str(), "r");
#endif
    } while (file == nullptr && errno == EINTR && !unlocked.signalled());
    error = errno != 0 ? errno : ENOENT;
    return file;
}

// The series in the file at `path`, read as the program reads it. A read
// that a signal interrupts goes on once the handlers have run, unless one
// raises.
Array read_file(const py::handle& path)
{
    int error = 0;
    std::FILE* const file = open_series(path, error);
    if (PyErr_Occurred() != nullptr) throw py::error_already_set();
    if (file == nullptr) raise_os_error(error, path);
    auto values = std::make_unique<std::vector<double>>();
    rsexp::ReadResult result{};
    rsexp::Scanner::Stop stop;
    {
        Unlocked unlocked;
        errno = 0;
        result = rsexp::read_series(file, *values, [&unlocked] { return !unlocked.signalled(); },
                                    &stop);
        error = errno != 0 ? errno : EIO;  // a directory gives EISDIR
        std::fclose(file);
    }
    if (PyErr_Occurred() != nullptr) throw py::error_already_set();
    switch (result) {
    case rsexp::ReadResult::ok:
        break;
    case rsexp::ReadResult::no_memory:
        throw std::bad_alloc();
    case rsexp::ReadResult::read_error:
        raise_os_error(error, path);
    }
    // Reading that stopped short of the end is the program's rule, but the
    // user should hear where: a header line or commas are the usual cause.
    if (stop.line != 0) {
        const std::string name = py::str(py::module_::import("os").attr("fsdecode")(path));
        if (values->empty()) throw py::value_error(name + ": " + rsexp::stop_message(stop, 0));
        const std::string message = name + ": " + rsexp::stop_warning(stop, values->size());
        if (PyErr_WarnEx(PyExc_UserWarning, message.c_str(), 1) != 0) throw py::error_already_set();
    }
    // The array takes the values over without a copy.
    const py::capsule owner(values.get(),
                            [](void* p) { delete static_cast<std::vector<double>*>(p); });
    std::vector<double>* const kept = values.release();
    return Array(static_cast<py::ssize_t>(kept->size()), kept->data(), owner);
}

// The functions are plain CPython methods, not pybind11's: its dispatcher
// keeps a copy of the keyword arguments of its own, which a daemon thread
// ended at interpreter shutdown would free on its way out, without the GIL.
// Here the frames of a call own no Python object while the work runs: an
// argument left out is passed on as nullptr, not as a default object.

// The result of `body`, or nullptr with C++ exceptions turned into Python's.
// The unwind that ends a thread is no exception and passes through.
template <class Body>
PyObject* result_of(const Body& body)
{
    try {
        return body().release().ptr();
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (const py::builtin_exception& e) {
        e.set_error();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    return nullptr;
}

char values_name[] = "values";
char threads_name[] = "threads";
char path_name[] = "path";
char count_name[] = "count";
char block_name[] = "block";
char seed_name[] = "seed";
char exact_name[] = "exact";
char max_order_name[] = "max_order";
char window_name[] = "window";
char step_name[] = "step";

// The arguments (values, threads=None) of the function that `format` names,
// handed to `body`.
template <class Body>
PyObject* with_values(PyObject* args, PyObject* kwargs, const char* format, const Body& body)
{
    char* names[] = {values_name, threads_name, nullptr};
    PyObject* values = nullptr;
    PyObject* threads = Py_None;
    if (PyArg_ParseTupleAndKeywords(args, kwargs, format, names, &values, &threads) == 0) {
        return nullptr;
    }
    return result_of([&] { return body(values, threads); });
}

PyObject* curve_method(PyObject*, PyObject* args, PyObject* kwargs)
{
    return with_values(args, kwargs, "O|O:curve",
                       [](PyObject* values, PyObject* threads) { return curve(values, threads); });
}

PyObject* hurst_method(PyObject*, PyObject* args, PyObject* kwargs)
{
    return with_values(args, kwargs, "O|O:hurst", [](PyObject* values, PyObject* threads) {
        return py::float_(hurst(values, threads));
    });
}

PyObject* rolling_method(PyObject*, PyObject* args, PyObject* kwargs)
{
    char* names[] = {values_name, window_name, step_name, threads_name, nullptr};
    PyObject* values = nullptr;
    PyObject* window = nullptr;
    PyObject* step = nullptr;
    PyObject* threads = Py_None;
    if (PyArg_ParseTupleAndKeywords(args, kwargs, "OO|OO:rolling", names, &values, &window, &step,
                                    &threads) == 0) {
        return nullptr;
    }
    return result_of([&] { return rolling(values, window, step, threads); });
}

PyObject* read_method(PyObject*, PyObject* args, PyObject* kwargs)
{
    char* names[] = {path_name, nullptr};
    PyObject* path = nullptr;
    if (PyArg_ParseTupleAndKeywords(args, kwargs, "O:read", names, &path) == 0) return nullptr;
    return result_of([&] { return read_file(path); });
}

PyObject* baseline_method(PyObject*, PyObject* args, PyObject* kwargs)
{
    char* names[] = {values_name, count_name, block_name, seed_name, threads_name, nullptr};
    PyObject* values = nullptr;
    PyObject* threads = Py_None;
    PyObject* c = nullptr;
    PyObject* b = nullptr;
    PyObject* s = nullptr;
    if (PyArg_ParseTupleAndKeywords(args, kwargs, "O|OOOO:baseline", names, &values, &c, &b, &s,
                                    &threads) == 0) {
        return nullptr;
    }
    return result_of([&] { return baseline(values, c, b, s, threads); });
}

PyObject* interval_method(PyObject*, PyObject* args, PyObject* kwargs)
{
    char* names[] = {values_name, exact_name, count_name, seed_name, threads_name, nullptr};
    PyObject* values = nullptr;
    PyObject* exact = Py_False;
    PyObject* count = Py_None;
    PyObject* threads = Py_None;
    PyObject* s = nullptr;
    if (PyArg_ParseTupleAndKeywords(args, kwargs, "O|OOOO:interval", names, &values, &exact,
                                    &count, &s, &threads) == 0) {
        return nullptr;
    }
    return result_of([&] { return interval(values, exact, count, s, threads); });
}

PyObject* short_memory_method(PyObject*, PyObject* args, PyObject* kwargs)
{
    char* names[] = {values_name, count_name, seed_name, max_order_name, threads_name, nullptr};
    PyObject* values = nullptr;
    PyObject* max_order = Py_None;
    PyObject* threads = Py_None;
    PyObject* c = nullptr;
    PyObject* s = nullptr;
    if (PyArg_ParseTupleAndKeywords(args, kwargs, "O|OOOO:short_memory", names, &values, &c, &s,
                                    &max_order, &threads) == 0) {
        return nullptr;
    }
    return result_of([&] { return short_memory(values, c, s, max_order, threads); });
}

template <class Method>
PyCFunction as_method(Method* method)
{
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(method));
}

// The docstrings lead with the signature line that inspect.signature() reads.
PyMethodDef methods[] = {
    {"curve", as_method(curve_method), METH_VARARGS | METH_KEYWORDS, docstring::curve},
    {"hurst", as_method(hurst_method), METH_VARARGS | METH_KEYWORDS, docstring::hurst},
    {"rolling", as_method(rolling_method), METH_VARARGS | METH_KEYWORDS, docstring::rolling},
    {"baseline", as_method(baseline_method), METH_VARARGS | METH_KEYWORDS, docstring::baseline},
    {"interval", as_method(interval_method), METH_VARARGS | METH_KEYWORDS, docstring::interval},
    {"short_memory", as_method(short_memory_method), METH_VARARGS | METH_KEYWORDS,
     docstring::short_memory},
    {"read", as_method(read_method), METH_VARARGS | METH_KEYWORDS, docstring::read},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PYBIND11_MODULE(_rsexp, m)
{
    m.doc() = "The rescaled-range analysis behind the rsexp package.";
    m.attr("__version__") = RSEXP_VERSION;
    if (PyModule_AddFunctions(m.ptr(), methods) != 0) throw py::error_already_set();
}
