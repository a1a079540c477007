// What the companion programs (rsexp-baseline, rsexp-rolling) share on the
// console: messages on the error stream, whole-number options, files that
// close on leaving, and the progress line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace rsexp::tool {

// One line on the error stream, with the platform's line break.
void tell(std::string_view line);

// Says "Problem with memory allocation." and gives the status for it.
int out_of_memory();

struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, Closer>;

// A whole number written in plain decimal digits, at most `most`.
std::optional<std::uint64_t> whole(std::string_view text, std::uint64_t most);

// A single line on standard error, written over and over while the work goes
// on, when standard error is a terminal; cleared at the end:
//   rsexp-rolling:  42 % (1,234 windows done), about 12 s left
class ProgressLine {
public:
    ProgressLine(std::string_view program, double total);
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine() { clear(); }

    // `done` of the total; `what` is what is done so far, as "13 copies".
    void show(double done, const std::string& what);
    void clear();

private:
    std::string program_;
    double total_;
    bool on_;
    std::int64_t start_;
    bool shown_ = false;
    std::int64_t last_ = 0;
    std::size_t width_ = 0;
};

}  // namespace rsexp::tool
