// The progress display: one line of dots per window length, a dot per window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rsexp {

// The line for length len holds n - len + 1 dots, for len = 3 .. n, so there
// are exactly as many dots as windows. Shown in proportion to the windows
// finished, in whatever order the windows were done.
class Dots {
public:
    using Sink = std::function<void(std::string_view)>;
    // Each line ends with `line_break`. Takes all the memory the display
    // needs (about a megabyte); throws std::bad_alloc when it is not there.
    Dots(std::int64_t n, Sink sink, std::string_view line_break = "\n");
    // Writes the display up to `windows_done` dots (never backwards), in
    // large pieces, with a line break after each completed line. Allocates
    // nothing.
    void advance(std::uint64_t windows_done);

private:
    void flush();

    std::int64_t n_;
    Sink sink_;
    std::string line_break_;
    std::int64_t len_ = 3;   // length of the line being written
    std::uint64_t left_;     // dots still due on that line
    std::uint64_t shown_ = 0;
    // A piece of the display: all dots but for the line breaks placed since
    // the last write, at `breaks`, so that dots cost nothing to make.
    std::string buffer_;
    std::size_t used_ = 0;
    std::vector<std::size_t> breaks_;
};

}  // namespace rsexp
