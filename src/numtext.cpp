/*
 * Both functions format into a stack buffer with std::to_chars and return a copy.
 */
#include "fp_contract.h"

#include "numtext.h"

#include <charconv>
#include <cmath>

namespace rsexp {

std::string integer_text(std::int64_t value)
{
    // The longest value, -9223372036854775808, takes 20 characters.
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    return std::string(buf, end);
}

std::string real_text(double value)
{
    if (std::isnan(value)) return "nan";
    // Six digits need at most 13 characters, as in -1.23457e-308.
    char buf[64];
    const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6).ptr;
    return std::string(buf, end);
}

}  // namespace rsexp
