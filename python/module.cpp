// rsexp._rsexp: the analysis on NumPy arrays. The package rsexp re-exports
// curve, hurst and read; their documentation for editors is in __init__.pyi.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "analysis.h"
#include "series.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

using Array = py::array_t<double, py::array::c_style>;

std::string number_text(double v)
{
    if (std::isnan(v)) return "nan";
    return v > 0 ? "inf" : "-inf";
}

// `values` as a C-contiguous float64 array of at least 4 finite values, the
// caller's own array when it is one already.
Array series_of(const py::handle& values)
{
    const py::module_ numpy = py::module_::import("numpy");
    const py::array any = numpy.attr("asarray")(values, "dtype"_a = numpy.attr("float64"));
    if (any.ndim() != 1) {
        throw py::value_error("values must be 1-D, not " + std::to_string(any.ndim()) + "-D");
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
    // No copy when the array is contiguous already.
    Array series = numpy.attr("ascontiguousarray")(any);
    const double* v = series.data();
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(v[i])) {
            throw py::value_error("values must be finite, and values[" + std::to_string(i) +
                                  "] is " + number_text(v[i]));
        }
    }
    return series;
}

// `threads` (None or an integer of at least 1) as a worker count for n values.
unsigned thread_count(const py::handle& threads, std::size_t n)
{
    if (threads.is_none()) return std::max(1u, std::thread::hardware_concurrency());
    const auto count = py::reinterpret_steal<py::object>(PyNumber_Index(threads.ptr()));
    if (!count) throw py::error_already_set();  // TypeError, as for any index
    int overflow = 0;
    const long long wanted = PyLong_AsLongLongAndOverflow(count.ptr(), &overflow);
    if (overflow < 0 || (overflow == 0 && wanted < 1)) {
        throw py::value_error("threads must be at least 1, not " + py::str(count).cast<std::string>());
    }
    // More threads than window starts would have nothing to do.
    const auto starts = static_cast<unsigned long long>(n - 2);
    if (overflow > 0) return static_cast<unsigned>(starts);
    return static_cast<unsigned>(std::min(static_cast<unsigned long long>(wanted), starts));
}

// The program's table for `values`, computed without the GIL. A signal
// handler that raises (Ctrl-C's KeyboardInterrupt) stops the work, and its
// exception is raised here.
std::vector<rsexp::Plot> table(const py::handle& values, const py::handle& threads)
{
    const Array series = series_of(values);
    const auto n = static_cast<std::size_t>(series.size());
    const unsigned workers = thread_count(threads, n);
    std::vector<rsexp::Plot> out;
    rsexp::Ending ending{};
    {
        const py::gil_scoped_release unlocked;
        ending = rsexp::curve(std::span<const double>(series.data(), n), out, workers, [] {
            const py::gil_scoped_acquire locked;
            return PyErr_CheckSignals() != 0;
        });
    }
    switch (ending) {
    case rsexp::Ending::done:
        break;
    case rsexp::Ending::stopped:
        throw py::error_already_set();
    case rsexp::Ending::no_memory:
        throw std::bad_alloc();
    }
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

std::FILE* open_series(const py::handle& path)
{
    const py::module_ os = py::module_::import("os");
#ifdef _WIN32
    const std::wstring name = py::str(os.attr("fspath")(path)).cast<std::wstring>();
    if (name.find(L'\0') != std::wstring::npos) throw py::value_error("embedded null character in path");
    const py::gil_scoped_release unlocked;
    return _wfopen(name.c_str(), L"r");
#else
    const std::string name = py::bytes(os.attr("fsencode")(path));
    if (name.find('\0') != std::string::npos) throw py::value_error("embedded null byte in path");
    const py::gil_scoped_release unlocked;
    return std::fopen(name.c_str(), "r");
#endif
}

// The series in the file at `path`, read as the program reads it.
Array read_file(const py::handle& path)
{
    errno = 0;
    std::FILE* const file = open_series(path);
    if (file == nullptr) {
        if (errno == 0) errno = ENOENT;
        PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.ptr());
        throw py::error_already_set();
    }
    auto values = std::make_unique<std::vector<double>>();
    rsexp::ReadResult result{};
    int error = 0;
    {
        const py::gil_scoped_release unlocked;
        errno = 0;
        result = rsexp::read_series(file, *values);
        error = errno;
        std::fclose(file);
    }
    switch (result) {
    case rsexp::ReadResult::ok:
        break;
    case rsexp::ReadResult::no_memory:
        throw std::bad_alloc();
    case rsexp::ReadResult::read_error:
        errno = error != 0 ? error : EIO;  // a directory gives EISDIR
        PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.ptr());
        throw py::error_already_set();
    }
    // The array takes the values over without a copy.
    const py::capsule owner(values.get(),
                            [](void* p) { delete static_cast<std::vector<double>*>(p); });
    std::vector<double>* const kept = values.release();
    return Array(static_cast<py::ssize_t>(kept->size()), kept->data(), owner);
}

}  // namespace

PYBIND11_MODULE(_rsexp, m)
{
    py::options options;
    options.disable_function_signatures();
    m.doc() = "The rescaled-range analysis behind the rsexp package.";
    m.attr("__version__") = RSEXP_VERSION;
    // Each docstring starts with the signature that Python's inspect module
    // reads; __init__.pyi repeats the text for editors.
    m.def("curve", &curve, "values"_a, "threads"_a = py::none(), R"(curve(values, threads=None)
--

The log-log table of the rescaled-range (R/S) analysis of a series.

For every window length n = 3 ... N, R and S are averaged over all N - n + 1
windows of n consecutive values, and the point is
(log10 n, log10(average R / average S)): the figures of the rsexp program's
report.

Parameters
----------
values : array_like
    The series: a 1-D sequence or array of at least 4 finite numbers,
    converted to float64. A C-contiguous float64 array is used as it is,
    without a copy.
threads : int, optional
    Worker threads; None uses every hardware thread. The result is the same,
    bit for bit, for any count.

Returns
-------
x, y : numpy.ndarray
    Two float64 arrays of N - 2 points: log10 n and log10(R/S). A length at
    which every window is constant gives nan.

Raises
------
ValueError
    values is not 1-D, has fewer than 4 values or holds nan or inf; or
    threads is less than 1.
MemoryError
    Memory ran out.
KeyboardInterrupt
    Ctrl-C, which stops the work within a fraction of a second.

The work runs without the GIL, so other Python threads go on meanwhile.)");
    m.def("hurst", &hurst, "values"_a, "threads"_a = py::none(), R"(hurst(values, threads=None)
--

The Hurst exponent H of a series by rescaled-range (R/S) analysis.

H is the least-squares slope of y on x over the table that curve() gives,
as the rsexp program computes it. It is nan when a point of the table is.
Parameters, errors and threads are those of curve().)");
    m.def("read", &read_file, "path"_a, R"(read(path)
--

The series in a text file, read as the rsexp program reads it.

The text is decimal numbers separated by whitespace. Reading stops without
an error at the end of the file, at the first place where no number starts,
and at a number too large or too small for a double; everything read before
that is the series.

Parameters
----------
path : str, bytes or os.PathLike
    The file.

Returns
-------
numpy.ndarray
    The values, float64, as many as the program counts.

Raises
------
OSError
    The file cannot be opened or read (FileNotFoundError when it is missing,
    IsADirectoryError for a directory).
MemoryError
    Memory ran out.)");
}
