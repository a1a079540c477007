// Reading a series: whitespace-separated decimal numbers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rsexp {

// Turns text into numbers. The text may arrive in pieces split anywhere.
//
// A number is an optional sign, digits with at most one decimal point (".5"
// and "5." count), and after at least one digit an optional exponent: e or E,
// an optional sign, digits. A marker without digits ("4e", "4E-") is consumed
// and leaves the number as it was. A number ends at the first character that
// cannot continue it, and the next one may start right there ("3-4" is 3 and
// -4). Reading stops for good at the first place where no number starts after
// whitespace, and at a number too large or too small for a double.
class Scanner {
public:
    // Adds the numbers completed in `text` to `out`. Returns false once
    // reading has stopped; later text is then ignored.
    bool feed(std::string_view text, std::vector<double>& out);
    // The end of the input: completes a number still open.
    void finish(std::vector<double>& out);
    bool stopped() const { return state_ == State::stop; }

private:
    enum class State { space, sign, point, whole, fraction, marker, exponent_sign, exponent, stop };
    static std::size_t quick(std::string_view text, double& value);
    void begin_number();
    void end_number(std::vector<double>& out);
    void digit(char c);

    State state_ = State::space;
    // The number being read, kept small however long its text is: at most
    // `keep` significant digits, a note whether any dropped digit was not
    // zero, and the power of ten they are scaled by.
    static constexpr int keep = 800;
    bool negative_ = false;
    std::string digits_;
    bool dropped_ = false;
    std::int64_t scale_ = 0;
    bool exponent_negative_ = false;
    std::int64_t exponent_ = 0;
};

// All numbers of a text, as read in one piece.
std::vector<double> scan(std::string_view text);

enum class ReadResult { ok, no_memory, read_error };

// Asked when a signal interrupts a read from the file (EINTR): true reads on
// from where the read stopped, false ends reading with a read error.
using Interrupted = std::function<bool()>;

// Reads numbers from an open file until reading stops (see Scanner). The file
// is read in large blocks. Without `interrupted`, an interrupted read is a
// read error.
ReadResult read_series(std::FILE* file, std::vector<double>& out,
                       const Interrupted& interrupted = {});

}  // namespace rsexp
