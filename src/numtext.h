// How the program writes numbers, on the console and in the report.
#pragma once

#include <cstdint>
#include <string>

namespace rsexp {

// Plain decimal.
std::string integer_text(std::int64_t value);

// General format, six significant digits, in the classic locale whatever
// locale the user has: 0.477121, 0.0880456, 1e+06, 1.5e-05. Not-a-number
// prints as "nan" (its sign bit means nothing), infinities as "inf"/"-inf".
std::string real_text(double value);

}  // namespace rsexp
