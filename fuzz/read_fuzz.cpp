// Fuzzes the series reader against a slow reader written straight from the
// format's rules.
//
// Input: byte 0 gives a piece count c (0..15), the next c bytes the lengths of
// the first c pieces; the rest is the text. The text is read four ways: by
// scan() in one piece, by one Scanner fed those pieces, and by one fed a byte
// at a time. All must give the slow reader's values, bit for bit, and the
// Scanner must stop on exactly the character where the slow reader sees that
// reading ends.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "series.h"

namespace {

constexpr std::size_t never = static_cast<std::size_t>(-1);

struct Expected {
    std::vector<double> values;
    // Index of the character whose arrival ends reading; `never` when the
    // text runs out first (any stop then happens in finish()).
    std::size_t stop_at = never;
};

bool space(char c) { return std::strchr(" \t\n\v\f\r", c) != nullptr && c != '\0'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool sign(char c) { return c == '+' || c == '-'; }

// The format, literally: skip whitespace; read [sign] digits [. digits] (at
// least one digit in all); then, if e or E follows, take it, an optional sign
// and digits, using them as the exponent only if there is at least one digit.
// The token is converted by strtod in the C locale. Reading ends where no
// number starts, and at a value that overflows or that underflows to zero from
// non-zero digits (subnormal results are values).
Expected slow_read(std::string_view t)
{
    Expected e;
    const std::size_t n = t.size();
    std::size_t i = 0;
    for (;;) {
        while (i < n && space(t[i])) ++i;
        if (i == n) return e;
        const std::size_t start = i;
        std::size_t j = i;
        if (sign(t[j])) ++j;
        std::size_t digits = 0;
        bool nonzero = false;
        while (j < n && digit(t[j])) {
            nonzero = nonzero || t[j] != '0';
            ++digits;
            ++j;
        }
        if (j < n && t[j] == '.') {
            ++j;
            while (j < n && digit(t[j])) {
                nonzero = nonzero || t[j] != '0';
                ++digits;
                ++j;
            }
        }
        if (digits == 0) {
            // The sign and point taken so far could still have begun a
            // number; the next character (if any) shows that none did.
            e.stop_at = j < n ? j : never;
            return e;
        }
        std::string token(t.substr(start, j - start));
        if (j < n && (t[j] == 'e' || t[j] == 'E')) {
            ++j;
            std::string exponent = "e";
            if (j < n && sign(t[j])) exponent += t[j++];
            const std::size_t first = j;
            while (j < n && digit(t[j])) ++j;
            if (j > first) token += exponent + std::string(t.substr(first, j - first));
        }
        errno = 0;
        const double v = std::strtod(token.c_str(), nullptr);
        if (std::isinf(v) || (v == 0.0 && nonzero)) {
            e.stop_at = j < n ? j : never;
            return e;
        }
        e.values.push_back(v);
        i = j;
    }
}

[[noreturn]] void fail(const char* what, std::string_view text)
{
    std::fprintf(stderr, "reader mismatch: %s\ntext (%zu bytes): ", what, text.size());
    for (const char c : text) std::fprintf(stderr, "\\x%02x", static_cast<unsigned char>(c));
    std::fprintf(stderr, "\n");
    std::abort();
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// `got` must be a prefix of the expected values (all of them when `whole`).
void check_values(const std::vector<double>& got, const Expected& want, bool whole,
                  const char* how, std::string_view text)
{
    if (got.size() > want.values.size() || (whole && got.size() != want.values.size()))
        fail(how, text);
    for (std::size_t k = 0; k < got.size(); ++k)
        if (!same_bits(got[k], want.values[k])) fail(how, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::size_t cuts = std::min<std::size_t>(data[0] % 16, size - 1);
    const std::string_view text(reinterpret_cast<const char*>(data) + 1 + cuts, size - 1 - cuts);
    const Expected want = slow_read(text);

    check_values(rsexp::scan(text), want, true, "scan() in one piece", text);

    {
        rsexp::Scanner scanner;
        std::vector<double> out;
        std::size_t at = 0;
        for (std::size_t k = 0; k <= cuts; ++k) {
            const std::size_t len = k < cuts ? std::min<std::size_t>(data[1 + k], text.size() - at)
                                             : text.size() - at;
            const bool going = scanner.feed(text.substr(at, len), out);
            at += len;
            if (going != (want.stop_at == never || want.stop_at >= at))
                fail("pieces: feed() result", text);
            check_values(out, want, false, "pieces: values so far", text);
        }
        scanner.finish(out);
        check_values(out, want, true, "pieces: values", text);
    }

    {
        rsexp::Scanner scanner;
        std::vector<double> out;
        for (std::size_t at = 0; at < text.size(); ++at) {
            const bool going = scanner.feed(text.substr(at, 1), out);
            if (going != (want.stop_at == never || at < want.stop_at))
                fail("bytes: stop place", text);
            if (!going) break;
        }
        if (!scanner.stopped()) scanner.finish(out);
        if (!scanner.stopped()) fail("bytes: finish() leaves the scanner going", text);
        check_values(out, want, true, "bytes: values", text);
    }
    return 0;
}
