// The report file: count, table of points, H and the elapsed time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "analysis.h"

namespace rsexp {

// Each writes its lines, every one ended by a line break and flushed, and
// returns false if any byte could not be written.
bool write_count(std::FILE* file, std::int64_t n);
bool write_table(std::FILE* file, const std::vector<Plot>& table);
bool write_h(std::FILE* file, double h);
bool write_time(std::FILE* file, double seconds);

}  // namespace rsexp
