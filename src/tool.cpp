#include "fp_contract.h"

#include "tool.h"

#include <algorithm>
#include <cstring>

#include "platform.h"
#include "progress.h"

namespace rsexp::tool {

void tell(std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fwrite(platform::line_break.data(), 1, platform::line_break.size(), stderr);
    std::fflush(stderr);
}

int out_of_memory()
{
    tell("Problem with memory allocation.");
    return -1;
}

// Leading zeros are digits like any other; the bound is checked digit by
// digit, so no length cap is needed to keep the value from wrapping.
std::optional<std::uint64_t> whole(std::string_view text, std::uint64_t most)
{
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (most - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

ProgressLine::ProgressLine(std::string_view program, double total)
    : program_(program), total_(total), on_(platform::is_terminal(stderr)), start_(platform::now_ms())
{
}

void ProgressLine::show(double done, const std::string& what)
{
    if (!on_) return;
    const std::int64_t now = platform::now_ms();
    if (shown_ && now - last_ < 100) return;
    const std::string left = time_left(static_cast<double>(now - start_), done, total_);
    char percent_text[8];
    std::snprintf(percent_text, sizeof percent_text, "%3d", percent(done, total_));
    const std::string line = "\r" + program_ + ": " + percent_text + " % (" + what + " done)" +
                             (left.empty() ? "" : ", " + left);
    // A shorter line than the last one is padded, so none of it stays.
    const std::size_t width = line.size() - 1;
    std::fprintf(stderr, "%s%*s", line.c_str(), static_cast<int>(width_ > width ? width_ - width : 0),
                 "");
    std::fflush(stderr);
    width_ = std::max(width_, width);
    last_ = now;
    shown_ = true;
}

void ProgressLine::clear()
{
    if (!shown_) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
    std::fflush(stderr);
    shown_ = false;
}

}  // namespace rsexp::tool
