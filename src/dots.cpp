#include "dots.h"

#include <algorithm>
#include <utility>

namespace rsexp {

namespace {
constexpr std::size_t piece = std::size_t{1} << 16;
}

Dots::Dots(std::int64_t n, Sink sink)
    : n_(n), sink_(std::move(sink)), left_(n >= 3 ? static_cast<std::uint64_t>(n - 2) : 0)
{
    buffer_.reserve(piece);
}

void Dots::advance(std::uint64_t windows_done)
{
    while (len_ <= n_) {
        if (buffer_.size() == piece) {
            sink_(buffer_);
            buffer_.clear();
        }
        if (left_ == 0) {
            buffer_.push_back('\n');
            ++len_;
            left_ = static_cast<std::uint64_t>(n_ - len_ + 1);
            continue;
        }
        if (shown_ >= windows_done) break;
        const std::uint64_t take = std::min({left_, windows_done - shown_,
                                             static_cast<std::uint64_t>(piece - buffer_.size())});
        buffer_.append(static_cast<std::size_t>(take), '.');
        shown_ += take;
        left_ -= take;
    }
    if (!buffer_.empty()) {
        sink_(buffer_);
        buffer_.clear();
    }
}

}  // namespace rsexp
