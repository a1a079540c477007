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

    // Where reading stopped short of the end of the input, for a message that
    // shows the user what was not read: most often a header line, or numbers
    // separated by commas. `line` counts from 1 (0: reading did not stop
    // early); `text` is that line's start, at most `shown` bytes of it.
    struct Stop {
        std::uint64_t line = 0;
        std::string text;
        bool out_of_range = false;  // a number too large or too small for a double
    };
    static constexpr std::size_t shown = 60;
    const Stop& stopped_at() const { return stop_; }
    // True while the text of the line where reading stopped may go on in the
    // next piece, which `feed` then takes for it.
    bool line_open() const { return line_open_; }

private:
    enum class State { space, sign, point, whole, fraction, marker, exponent_sign, exponent, stop };
    static std::size_t quick(std::string_view text, double& value);
    void begin_number();
    void end_number(std::vector<double>& out);
    void digit(char c);
    void note_stop(std::string_view line);
    void more_of_line(std::string_view text);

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
    // Lines are counted only between numbers, which never hold a line end.
    std::uint64_t line_ = 1;
    std::string line_start_;  // the current line as far as earlier pieces held it
    bool out_of_range_ = false;
    bool line_open_ = false;
    Stop stop_;
};

// The one-line account of a stop, such as
//   stopped at line 1: "date,price" is not a number (a header?)
// `values` is how many numbers were read before it.
std::string stop_message(const Scanner::Stop& stop, std::size_t values);

// The same with what was read before it, for a stop after some numbers:
//   stopped at line 9: "3,4" is not a number (...); the 7 values before it were read
std::string stop_warning(const Scanner::Stop& stop, std::size_t values);

// All numbers of a text, as read in one piece.
std::vector<double> scan(std::string_view text);

enum class ReadResult { ok, no_memory, read_error };

// Asked when a signal interrupts a read from the file (EINTR): true reads on
// from where the read stopped, false ends reading with a read error.
using Interrupted = std::function<bool()>;

// Reads numbers from an open file until reading stops (see Scanner). The file
// is read in large blocks. Without `interrupted`, an interrupted read is a
// read error. `stopped`, when given, receives where reading stopped short of
// the end of the file (its `line` stays 0 when it did not).
ReadResult read_series(std::FILE* file, std::vector<double>& out,
                       const Interrupted& interrupted = {}, Scanner::Stop* stopped = nullptr);

}  // namespace rsexp
