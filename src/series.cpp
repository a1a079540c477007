/*
 * Turns text into doubles with a state machine that keeps its place between pieces of input. At
 * the start of a number, feed tries quick and falls back to begin_number, digit and end_number
 * when the number is long or touches the end of the piece. finish must follow the last piece,
 * since a number that ends the text stays open until then. Once the state is stop no value is
 * added, and later text can only lengthen the stopping line kept for messages. read_series drives
 * one Scanner over the blocks of a file, scan over a single text.
 */
#include "fp_contract.h"

#include "series.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>

namespace rsexp {

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Far beyond any exponent a double can reach, yet far from overflowing.
constexpr std::int64_t exponent_cap = std::int64_t{1} << 40;

}  // namespace

void Scanner::begin_number()
{
    negative_ = false;
    digits_.clear();
    dropped_ = false;
    scale_ = 0;
    exponent_negative_ = false;
    exponent_ = 0;
}

// The value so far is digits_ as a whole number times ten to the power scale_. In 0.05 neither
// zero is stored, but the one after the point lowers scale_ to -1 and the 5 lowers it to -2,
// giving 5 times 10^-2. The state is still point when the first digit after a leading point
// arrives, so point counts as fraction here.
void Scanner::digit(char c)
{
    const bool fraction = state_ == State::fraction || state_ == State::point;
    if (digits_.empty() && c == '0') {
        if (fraction) --scale_;  // a leading zero after the point
        return;
    }
    if (static_cast<int>(digits_.size()) < keep) {
        digits_.push_back(c);
        if (fraction) --scale_;
    } else {
        // Past `keep` digits, a digit before the point still makes the number ten times larger, so
        // scale_ rises; one after the point leaves the magnitude alone.
        if (c != '0') dropped_ = true;
        if (!fraction) ++scale_;
    }
}

void Scanner::end_number(std::vector<double>& out)
{
    double value = 0.0;
    // With no digit kept the number is zero whatever its exponent, so 0e999 gives 0 here without
    // meeting the range check.
    if (!digits_.empty()) {
        // A dropped non-zero digit only matters as "a little more than the
        // kept digits"; one more digit 1 says exactly that.
        std::string text = digits_;
        std::int64_t scale = scale_;
        if (dropped_) {
            text.push_back('1');
            --scale;
        }
        // The written exponent and the place of the point combine into one power: 12.5e3 has the
        // digits 125 and scale -1, so the text becomes 125e2.
        const std::int64_t power = scale + (exponent_negative_ ? -exponent_ : exponent_);
        text.push_back('e');
        text += std::to_string(power);
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        // Overflow and underflow both end here. The number is not added, and the caller sees the
        // stop state and records the line.
        if (result.ec != std::errc{}) {
            out_of_range_ = true;
            state_ = State::stop;
            return;
        }
    }
    out.push_back(negative_ ? -value : value);
    state_ = State::space;
}

// The common case, a short number that ends inside the text at hand, read in
// one go. Returns the length of text used, or 0 to leave the number to the
// character-by-character reading (a number cut by the end of the text, a long
// one, or no number at all). A value out of range is stored as infinity.
std::size_t Scanner::quick(std::string_view text, double& value)
{
    const char* const first = text.data();
    const char* const end = first + text.size();
    const char* q = first;
    const bool negative = *q == '-';
    if (*q == '+' || *q == '-') ++q;
    // from_chars accepts no plus sign, so the conversion starts after the sign, and a minus is
    // applied to the result.
    const char* const mantissa = q;
    while (q < end && is_digit(*q)) ++q;
    bool digits = q > mantissa;
    if (q < end && *q == '.') {
        const char* const point = ++q;
        while (q < end && is_digit(*q)) ++q;
        digits = digits || q > point;
    }
    if (!digits) return 0;
    // number_end bounds what is converted, q what is used up. For "4e-," q passes the "4e-" while
    // number_end stays after the 4, so the value is 4 and the returned length 3.
    const char* number_end = q;
    if (q < end && (*q == 'e' || *q == 'E')) {
        ++q;
        if (q < end && (*q == '+' || *q == '-')) ++q;
        const char* const exponent = q;
        while (q < end && is_digit(*q)) ++q;
        if (q > exponent) number_end = q;  // else the marker is used up, and no more
    }
    constexpr std::ptrdiff_t short_number = 400;
    if (q == end || q - first > short_number) return 0;
    const auto result = std::from_chars(mantissa, number_end, value);
    if (result.ec == std::errc::result_out_of_range) {
        // Infinity stands for a number too small as well as one too large, which lets feed
        // recognise both with one test.
        value = std::numeric_limits<double>::infinity();
    } else if (result.ec != std::errc{} || result.ptr != number_end) {
        return 0;
    } else if (negative) {
        value = -value;
    }
    return static_cast<std::size_t>(q - first);
}

// `line` is only this piece's share of the stopping line; what earlier pieces held comes from
// line_start_. line_open_ has to be set before more_of_line, which otherwise returns at once.
void Scanner::note_stop(std::string_view line)
{
    stop_.line = line_;
    stop_.text = line_start_;
    stop_.out_of_range = out_of_range_;
    line_open_ = true;
    more_of_line(line);
}

void Scanner::more_of_line(std::string_view text)
{
    if (!line_open_) return;
    const std::size_t end = text.find('\n');
    // The stored text never exceeds `shown` bytes, so the subtraction cannot wrap. With 50 bytes
    // held, at most 10 more are taken, or fewer if the line ends first; without a line end, `end`
    // is npos and the room left decides.
    stop_.text.append(text.substr(0, std::min(end, shown - stop_.text.size())));
    line_open_ = end == std::string_view::npos && stop_.text.size() < shown;
}

bool Scanner::feed(std::string_view text, std::vector<double>& out)
{
    if (state_ == State::stop) {
        more_of_line(text);
        return false;
    }
    std::size_t line = 0;  // where the current line starts in `text`
    bool new_line = false;
    for (std::size_t i = 0; i < text.size() && state_ != State::stop;) {
        const char c = text[i];
        switch (state_) {
        case State::space:
            if (c == '\n') {
                ++line_;
                line = i + 1;
                new_line = true;
            }
            if (is_space(c)) break;
            if (double value; const std::size_t used = quick(text.substr(i), value)) {
                if (std::isinf(value)) {
                    out_of_range_ = true;
                    state_ = State::stop;
                    break;
                }
                out.push_back(value);
                // The state is still space and i now stands on the first unused character, so the
                // ++i at the bottom of the loop must be skipped.
                i += used;
                continue;
            }
            begin_number();
            if (c == '+' || c == '-') {
                negative_ = c == '-';
                state_ = State::sign;
            } else if (c == '.') {
                state_ = State::point;
            } else if (is_digit(c)) {
                state_ = State::whole;
                digit(c);
            } else {
                state_ = State::stop;
            }
            break;
        case State::sign:
            if (c == '.') {
                state_ = State::point;
            } else if (is_digit(c)) {
                state_ = State::whole;
                digit(c);
            } else {
                state_ = State::stop;  // a lone sign
            }
            break;
        case State::point:
            if (is_digit(c)) {
                digit(c);
                state_ = State::fraction;
            } else {
                state_ = State::stop;  // a lone point
            }
            break;
        case State::whole:
        case State::fraction:
            if (is_digit(c)) {
                digit(c);
            } else if (c == '.' && state_ == State::whole) {
                state_ = State::fraction;
            } else if (c == 'e' || c == 'E') {
                state_ = State::marker;
            } else {
                end_number(out);
                continue;  // this character starts the next read
            }
            break;
        case State::marker:
            if (c == '+' || c == '-') {
                exponent_negative_ = c == '-';
                state_ = State::exponent_sign;
                break;
            }
            // Without a sign, the character is judged as it would be after one: 4e5 goes on to
            // read the exponent, while 4ex ends the number with exponent_ still 0 and x is looked
            // at afresh.
            [[fallthrough]];
        case State::exponent_sign:
        case State::exponent:
            if (is_digit(c)) {
                // The cap is about 1.1 * 10^12, so even ten times it plus a digit stays well
                // inside 64 bits, however many digits the exponent has.
                exponent_ = std::min(exponent_ * 10 + (c - '0'), exponent_cap);
                state_ = State::exponent;
            } else {
                end_number(out);
                continue;
            }
            break;
        case State::stop:
            break;
        }
        ++i;
    }
    // A line end in this piece means the text kept from earlier pieces belongs to a finished line.
    // It must go before note_stop, which would put it in front of the stopping line.
    if (new_line) line_start_.clear();
    const std::string_view rest = text.substr(line);
    if (state_ == State::stop) {
        note_stop(rest);
        return false;
    }
    // Only the first `shown` bytes of a line are kept, so a very long line split over many pieces
    // does not make the string grow.
    line_start_.append(rest.substr(0, shown - std::min(shown, line_start_.size())));
    return true;
}

// The state ends as stop even after a full read, so from here on stopped() does not tell an early
// stop; a line above 0 in stopped_at() does. After an earlier stop this adds no value and leaves
// the recorded line as it is.
void Scanner::finish(std::vector<double>& out)
{
    switch (state_) {
    case State::whole:
    case State::fraction:
    case State::marker:
    case State::exponent_sign:
    case State::exponent:
        end_number(out);
        // No text is passed because feed has already stored the start of this line in line_start_.
        if (state_ == State::stop) {  // the last number was out of range
            note_stop({});
        }
        break;
    default:
        break;
    }
    state_ = State::stop;
    line_open_ = false;
}

std::string stop_message(const Scanner::Stop& stop, std::size_t values)
{
    // The line as the user sees it in an editor: trimmed, control bytes as ?,
    // and cut short with ... where it is long.
    std::string_view line = stop.text;
    while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
    while (!line.empty() && is_space(line.back())) line.remove_suffix(1);
    constexpr std::size_t longest = 40;
    std::string text;
    // The cast keeps bytes from 0x80 up, as in UTF-8 letters, from counting as negative where char
    // is signed and turning into ?. A tab inside the line does become ?.
    for (const char c : line.substr(0, longest))
        text.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
    if (line.size() > longest) text += "...";
    std::string message = "stopped at line " + std::to_string(stop.line) + ": \"" + text + "\" ";
    if (stop.out_of_range) return message + "holds a number too large or too small for a double";
    message += "is not a number";
    if (values == 0 && stop.line == 1) return message + " (a header?)";
    if (line.find_first_of(",;") != std::string_view::npos)
        return message + " (numbers separated by commas? only white space separates them)";
    return message;
}

std::string stop_warning(const Scanner::Stop& stop, std::size_t values)
{
    const std::string before = values == 1 ? std::string("1 value before it was")
                                            : std::to_string(values) + " values before it were";
    return stop_message(stop, values) + "; the " + before + " read";
}

std::vector<double> scan(std::string_view text)
{
    std::vector<double> out;
    Scanner scanner;
    // The result can be ignored: after a stop, finish adds nothing.
    scanner.feed(text, out);
    scanner.finish(out);
    return out;
}

// Values are appended to `out`, which is not cleared first, and those already read stay in it when
// the result is an error.
ReadResult read_series(std::FILE* file, std::vector<double>& out, const Interrupted& interrupted,
                       Scanner::Stop* stopped)
{
    try {
        constexpr std::size_t block = std::size_t{1} << 20;
        const std::unique_ptr<char[]> buffer(new char[block]);
        Scanner scanner;
        for (;;) {
            std::size_t got = std::fread(buffer.get(), 1, block, file);
            // A read cut short by a signal fills the rest of the same block,
            // so the blocks are those of a read without the signal.
            while (got < block && std::ferror(file) && errno == EINTR && interrupted &&
                   interrupted()) {
                std::clearerr(file);
                got += std::fread(buffer.get() + got, 1, block - got, file);
            }
            if (!scanner.feed(std::string_view(buffer.get(), got), out)) {
                // The rest of the line where reading stopped, for the message.
                if (scanner.line_open() && got == block) {
                    // The scanner has stopped, so these bytes can only complete the line's text
                    // and add no values. After a short block there is nothing more to fetch.
                    const std::size_t more = std::fread(buffer.get(), 1, Scanner::shown, file);
                    scanner.feed(std::string_view(buffer.get(), more), out);
                }
                if (stopped != nullptr) *stopped = scanner.stopped_at();
                break;
            }
            if (out.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
                return ReadResult::no_memory;  // the count must fit the program's 32-bit N
            // A short block is the last one, and ferror tells an error from the end of the file. A
            // file that exactly fills its last block takes one more round with empty text, which
            // feed accepts.
            if (got < block) {
                if (std::ferror(file)) return ReadResult::read_error;
                scanner.finish(out);
                if (stopped != nullptr) *stopped = scanner.stopped_at();
                break;
            }
        }
        // Checked again because a stop leaves the loop before the test above, and finish can add
        // one more value.
        if (out.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            return ReadResult::no_memory;
        return ReadResult::ok;
    } catch (const std::bad_alloc&) {
        return ReadResult::no_memory;
    } catch (const std::length_error&) {
        return ReadResult::no_memory;
    }
}

}  // namespace rsexp
