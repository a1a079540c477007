/*
 * Builds each report section from whole lines through one helper that flushes every line, so a
 * failed write shows at once and ends that section.
 */
#include "fp_contract.h"

#include "report.h"

#include <string>

#include "numtext.h"

namespace rsexp {

namespace {

bool line(std::FILE* file, const std::string& text)
{
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() &&
                         std::fputc('\n', file) != EOF;
    // The flush stands first so that it runs even after a failed write; a full disk may show only
    // here.
    return std::fflush(file) == 0 && written;
}

}  // namespace

bool write_count(std::FILE* file, std::int64_t n)
{
    return line(file, "Number of data points: " + integer_text(n));
}

bool write_table(std::FILE* file, const std::vector<Plot>& table)
{
    // An empty table still gets its heading.
    if (!line(file, "") || !line(file, "Log(time) Log(R/S)")) return false;
    for (const Plot& p : table)
        if (!line(file, real_text(p.x) + ' ' + real_text(p.y))) return false;
    return true;
}

bool write_h(std::FILE* file, double h)
{
    return line(file, "") && line(file, "H = " + real_text(h));
}

bool write_time(std::FILE* file, double seconds)
{
    return line(file, "") && line(file, "Time taken: " + real_text(seconds) + " seconds");
}

}  // namespace rsexp
