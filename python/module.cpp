// rsexp._rsexp: the analysis on NumPy arrays. The package rsexp re-exports
// curve, hurst and read. Their docstrings come from rsexp/__init__.pyi, the
// stubs that editors read (docstrings.h is made from it at build time).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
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
#include "docstrings.h"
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
        throw py::value_error("threads must be at least 1, not " +
                              py::str(count).cast<std::string>());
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

[[noreturn]] void raise_os_error(int error, const py::handle& path)
{
    errno = error;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.ptr());
    throw py::error_already_set();
}

// Opens `path` for reading as the program does, or sets `error`.
std::FILE* open_series(const py::handle& path, int& error)
{
    const py::module_ os = py::module_::import("os");
#ifdef _WIN32
    const std::wstring name = py::str(os.attr("fspath")(path)).cast<std::wstring>();
    if (name.find(L'\0') != std::wstring::npos) {
        throw py::value_error("embedded null character in path");
    }
    const py::gil_scoped_release unlocked;
    errno = 0;
    std::FILE* const file = _wfopen(name.c_str(), L"r");
#else
    const std::string name = py::bytes(os.attr("fsencode")(path));
    if (name.find('\0') != std::string::npos) throw py::value_error("embedded null byte in path");
    const py::gil_scoped_release unlocked;
    errno = 0;
    std::FILE* const file = std::fopen(name.c_str(), "r");
#endif
    error = errno != 0 ? errno : ENOENT;
    return file;
}

// The series in the file at `path`, read as the program reads it.
Array read_file(const py::handle& path)
{
    int error = 0;
    std::FILE* const file = open_series(path, error);
    if (file == nullptr) raise_os_error(error, path);
    auto values = std::make_unique<std::vector<double>>();
    rsexp::ReadResult result{};
    {
        const py::gil_scoped_release unlocked;
        errno = 0;
        result = rsexp::read_series(file, *values);
        error = errno != 0 ? errno : EIO;  // a directory gives EISDIR
        std::fclose(file);
    }
    switch (result) {
    case rsexp::ReadResult::ok:
        break;
    case rsexp::ReadResult::no_memory:
        throw std::bad_alloc();
    case rsexp::ReadResult::read_error:
        raise_os_error(error, path);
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
    m.def("curve", &curve, "values"_a, "threads"_a = py::none(), docstring::curve);
    m.def("hurst", &hurst, "values"_a, "threads"_a = py::none(), docstring::hurst);
    m.def("read", &read_file, "path"_a, docstring::read);
}
