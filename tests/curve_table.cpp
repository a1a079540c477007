// The curves of a few series against a table of their bits (tests/curves.hex),
// so that every build of the library, on any processor or C library, run
// natively or under Wine or an emulator, is held to the same points.
//
//   curve_table TABLE          checks each curve, bit for bit
//   curve_table --fill TABLE   prints TABLE with each curve computed here
//
// TABLE: lines starting with # are comments; then for each series a line
// `series NAME N`, N lines of values, a line `curve` and N - 2 lines `X Y`.
// Numbers are hex floats as Python's float.hex() writes them, or `nan`; they
// are read and written here, digit by digit, so that no C library's strtod or
// printf has a say.
#include <bit>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis.h"

namespace {

constexpr std::uint64_t fraction_mask = (std::uint64_t{1} << 52) - 1;

std::string hex(double v)
{
    const auto b = std::bit_cast<std::uint64_t>(v);
    if (v != v) return "nan";
    const auto field = static_cast<int>((b >> 52) & 0x7ff);
    const std::uint64_t fraction = b & fraction_mask;
    std::string s = (b >> 63) != 0 ? "-" : "";
    if (field == 0 && fraction == 0) return s + "0x0.0p+0";
    std::string digits(13, '0');
    for (std::size_t k = 0; k < 13; ++k) digits[12 - k] = "0123456789abcdef"[(fraction >> (4 * k)) & 0xf];
    const int exponent = field == 0 ? -1022 : field - 1023;
    s += field == 0 ? "0x0." : "0x1.";
    s += digits;
    s += exponent < 0 ? "p-" : "p+";
    return s + std::to_string(exponent < 0 ? -exponent : exponent);
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The double `text` writes in the form hex() gives (and float.hex() with
// fewer fraction digits); false for anything else.
bool parse(const std::string& text, double& out)
{
    if (text == "nan") {
        out = std::bit_cast<double>(std::uint64_t{0x7ff8000000000000});
        return true;
    }
    std::size_t at = 0;
    const bool minus = text.compare(0, 1, "-") == 0;
    if (minus) at = 1;
    if (text.compare(at, 2, "0x") != 0 || at + 4 > text.size()) return false;
    const char lead = text[at + 2];
    if ((lead != '0' && lead != '1') || text[at + 3] != '.') return false;
    at += 4;
    std::uint64_t fraction = 0;
    int count = 0;
    for (; at < text.size() && hex_digit(text[at]) >= 0; ++at, ++count) {
        if (count == 13) return false;
        fraction = fraction << 4 | static_cast<std::uint64_t>(hex_digit(text[at]));
    }
    if (count == 0) return false;
    fraction <<= 4 * (13 - count);
    if (at + 2 > text.size() || text[at] != 'p' || (text[at + 1] != '+' && text[at + 1] != '-'))
        return false;
    const std::string power = text.substr(at + 2);
    if (power.empty() || power.size() > 4 || power.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int exponent = (text[at + 1] == '-' ? -1 : 1) * std::stoi(power);
    std::uint64_t field = 0;
    if (lead == '1') {
        if (exponent < -1022 || exponent > 1023) return false;
        field = static_cast<std::uint64_t>(exponent + 1023);
    } else if (exponent != (fraction == 0 ? 0 : -1022)) {
        return false;
    }
    out = std::bit_cast<double>((minus ? std::uint64_t{1} << 63 : 0) | field << 52 | fraction);
    return true;
}

struct Entry {
    std::string name;
    std::vector<double> values;
    std::vector<rsexp::Plot> curve;
};

// Reads TABLE, keeping its leading comment lines in `comments`; a curve may
// be left empty. Empty on an error, which it reports.
std::vector<Entry> read_table(const char* path, std::string& comments)
{
    std::ifstream in(path);
    if (!in) {
        std::cout << path << ": cannot open\n";
        return {};
    }
    std::vector<std::pair<int, std::string>> lines;  // number, text
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line[0] != '#') lines.emplace_back(number, line);
        else if (lines.empty()) comments += line + "\n";
    }
    std::vector<Entry> table;
    std::size_t at = 0;
    const auto fail = [&](const std::string& what) {
        std::cout << path << ":" << (at < lines.size() ? lines[at].first : -1) << ": expected " << what << "\n";
        return std::vector<Entry>{};
    };
    while (at < lines.size()) {
        std::istringstream head(lines[at].second);
        std::string word, name;
        std::size_t n = 0;
        if (!(head >> word >> name >> n) || word != "series" || n < 4) return fail("`series NAME N`, N >= 4");
        Entry e{name, {}, {}};
        for (++at; e.values.size() < n; ++at) {
            double v = 0;
            if (at == lines.size() || !parse(lines[at].second, v)) return fail("a value");
            e.values.push_back(v);
        }
        if (at == lines.size() || lines[at].second != "curve") return fail("`curve`");
        for (++at; at < lines.size() && lines[at].second.compare(0, 7, "series ") != 0; ++at) {
            std::istringstream point(lines[at].second);
            std::string x, y, more;
            rsexp::Plot p{};
            if (!(point >> x >> y) || (point >> more) || !parse(x, p.x) || !parse(y, p.y))
                return fail("`X Y`");
            e.curve.push_back(p);
        }
        table.push_back(std::move(e));
    }
    if (table.empty()) return fail("a series");
    return table;
}

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

}  // namespace

int main(int argc, char** argv)
{
    const bool fill = argc == 3 && std::string(argv[1]) == "--fill";
    if (argc != 2 && !fill) {
        std::cout << "usage: curve_table [--fill] TABLE\n";
        return 2;
    }
    std::string comments;
    std::vector<Entry> table = read_table(argv[argc - 1], comments);
    if (table.empty()) return 1;
    int passed = 0, failed = 0;
    for (Entry& e : table) {
        std::vector<rsexp::Plot> got;
        if (!rsexp::curve(e.values, got, 2)) {
            std::cout << e.name << ": out of memory\n";
            return 1;
        }
        if (fill) {
            e.curve = got;
            continue;
        }
        if (e.curve.size() != got.size()) {
            std::cout << e.name << ": " << e.curve.size() << " points in the table, " << got.size()
                      << " computed\n";
            ++failed;
            continue;
        }
        int wrong = 0;
        for (std::size_t k = 0; k < got.size(); ++k) {
            if (bits(got[k].x) == bits(e.curve[k].x) && bits(got[k].y) == bits(e.curve[k].y)) continue;
            if (++wrong <= 3)
                std::cout << e.name << " length " << k + 3 << ": " << hex(got[k].x) << " " << hex(got[k].y)
                          << ", table " << hex(e.curve[k].x) << " " << hex(e.curve[k].y) << "\n";
        }
        std::cout << e.name << ": " << got.size() << " points, "
                  << (wrong == 0 ? "the same bits" : std::to_string(wrong) + " differ") << "\n";
        (wrong == 0 ? passed : failed) += 1;
    }
    if (fill) {
        std::cout << comments;
        for (const Entry& e : table) {
            std::cout << "series " << e.name << " " << e.values.size() << "\n";
            for (const double v : e.values) std::cout << hex(v) << "\n";
            std::cout << "curve\n";
            for (const rsexp::Plot& p : e.curve) std::cout << hex(p.x) << " " << hex(p.y) << "\n";
        }
        return 0;
    }
    std::cout << passed << " passed, " << failed << " failed\n";
    return failed == 0 ? 0 : 1;
}
