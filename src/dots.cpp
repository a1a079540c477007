#include "dots.h"

#include <algorithm>
#include <utility>

namespace rsexp {

namespace {
// Large enough that the write calls cost nothing next to the analysis
// (N = 100,000 shows 5 GB of dots), small enough to go out every few
// milliseconds.
constexpr std::size_t piece = std::size_t{1} << 20;

// The most line breaks one piece can hold: between two breaks lies a whole
// line, and the lines are all of different lengths, so k breaks need at
// least 1 + 2 + ... + (k - 1) dots besides themselves.
constexpr std::size_t most_breaks()
{
    std::size_t k = 1;
    while ((k + 1) * k / 2 + (k + 1) <= piece) ++k;
    return k;
}
}

Dots::Dots(std::int64_t n, Sink sink, std::string_view line_break)
    : n_(n),
      sink_(std::move(sink)),
      line_break_(line_break),
      left_(n >= 3 ? static_cast<std::uint64_t>(n - 2) : 0),
      buffer_(piece, '.')
{
    // All the display's memory is taken here, before the windows are
    // worked on: showing progress never fails for memory.
    breaks_.reserve(most_breaks());
}

void Dots::flush()
{
    sink_(std::string_view(buffer_.data(), used_));
    for (const std::size_t at : breaks_) {
        std::fill_n(buffer_.begin() + static_cast<std::ptrdiff_t>(at), line_break_.size(), '.');
    }
    breaks_.clear();
    used_ = 0;
}

void Dots::advance(std::uint64_t windows_done)
{
    while (len_ <= n_) {
        if (left_ == 0) {
            if (used_ + line_break_.size() > piece) flush();
            line_break_.copy(buffer_.data() + used_, line_break_.size());
            breaks_.push_back(used_);
            used_ += line_break_.size();
            ++len_;
            left_ = static_cast<std::uint64_t>(n_ - len_ + 1);
            continue;
        }
        if (shown_ >= windows_done) break;
        if (used_ == piece) flush();
        // The dots are in the buffer already.
        const std::uint64_t take = std::min({left_, windows_done - shown_,
                                             static_cast<std::uint64_t>(piece - used_)});
        used_ += static_cast<std::size_t>(take);
        shown_ += take;
        left_ -= take;
    }
    if (used_ > 0) flush();
}

}  // namespace rsexp
