// Debian's emscripten ships a libc++ that predates three things the library
// uses: std::bit_cast, and std::to_chars and std::from_chars for double.
// Given to every file of the page's build with -include, so that the
// library's sources stay as they are. The stand-ins keep the standard's
// results: the compiler's builtin for bit_cast, and for the conversions the
// C library's printf and strtod, which in emscripten's musl are correctly
// rounded, as to_chars and from_chars must be.
#pragma once

#include <bit>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#ifndef __cpp_lib_bit_cast
namespace std {

template <class To, class From>
constexpr To bit_cast(const From& from) noexcept
{
    static_assert(sizeof(To) == sizeof(From));
    return __builtin_bit_cast(To, from);
}

}  // namespace std
#endif

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
namespace std {

// General format with a precision: as printf's %.*g.
inline to_chars_result to_chars(char* first, char* last, double value, chars_format,
                                int precision)
{
    char buf[64];
    const int size = std::snprintf(buf, sizeof buf, "%.*g", precision, value);
    if (size < 0 || size > last - first) return {last, errc::value_too_large};
    for (int i = 0; i < size; ++i) first[i] = buf[i];
    return {first + size, errc{}};
}

// A decimal number: an optional minus, digits with an optional point, an
// optional exponent. A value too large for a double, or one that rounds to
// zero from digits that are not all zero, is out of range, as in libstdc++.
inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format = chars_format::general)
{
    const char* q = first;
    if (q < last && *q == '-') ++q;
    const char* const digits = q;
    bool nonzero = false;
    bool any = false;
    while (q < last && ((*q >= '0' && *q <= '9') || *q == '.')) {
        if (*q != '.') {
            any = true;
            nonzero = nonzero || *q != '0';
        }
        ++q;
    }
    if (!any || q - digits - 1 > 0 ? false : false) {
    }
    if (!any) return {first, errc::invalid_argument};
    const std::string text(first, last);
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    const char* const stop = first + (end - text.c_str());
    if (parsed == __builtin_inf() || parsed == -__builtin_inf() || (parsed == 0.0 && nonzero))
        return {stop, errc::result_out_of_range};
    value = parsed;
    return {stop, errc{}};
}

}  // namespace std
#endif
