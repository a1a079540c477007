// Number text, the progress display and the report layout.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "dots.h"
#include "numtext.h"
#include "report.h"

using namespace rsexp;

TEST(NumberText, GeneralFormatSixDigits)
{
    // Rounding comes before the choice of form: 999999.5 rounds to 1000000, one digit too many,
    // and becomes 1e+06, while 123456.4 stays plain. At the small end 0.0001 is still plain and
    // 0.00001234 takes an exponent. Zero keeps its sign, NaN loses it.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.47712125471966244, "0.477121"}, {0.0880456, "0.0880456"}, {0.60206, "0.60206"},
        {1.3168798, "1.31688"},            {0.015, "0.015"},         {0.0, "0"},
        {-0.0, "-0"},                      {123456.4, "123456"},     {999999.5, "1e+06"},
        {1234567, "1.23457e+06"},          {0.0001, "0.0001"},       {0.00001234, "1.234e-05"},
        {-2.5, "-2.5"},                    {1e100, "1e+100"},        {5e-324, "4.94066e-324"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases) EXPECT_EQ(real_text(c.value), c.text) << c.value;
    EXPECT_EQ(integer_text(0), "0");
    EXPECT_EQ(integer_text(2147483647), "2147483647");
}

TEST(NumberText, IgnoresTheUsersLocale)
{
    // A locale with a decimal comma, where one is installed.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"}) {
        // setlocale returns null for a locale that is not installed, and that name is skipped.
        if (!std::setlocale(LC_ALL, name)) continue;
        EXPECT_EQ(real_text(0.477121), "0.477121") << name;
        EXPECT_EQ(integer_text(1234567), "1234567") << name;
    }
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_ALL, "C");
}

namespace {
// Gives the text shown after a run of advance() calls. The steps are running totals of windows
// done, not increments, so a repeated total adds nothing.
std::string dots_for(std::int64_t n, const std::vector<std::uint64_t>& steps,
                     std::string_view line_break = "\n")
{
    std::string out;
    Dots dots(n, [&](std::string_view s) { out += s; }, line_break);
    for (const auto step : steps) dots.advance(step);
    return out;
}
}  // namespace

TEST(Progress, OneLinePerLengthWhateverTheSteps)
{
    // N = 4 has two windows of length 3 and one of length 4, so a total of 3 fills both lines.
    EXPECT_EQ(dots_for(4, {3}), "..\n.\n");
    EXPECT_EQ(dots_for(5, {0, 1, 1, 4, 6}), "...\n..\n.\n");
    // A line break comes with the last dot of its line: 2 of the 3 windows of length 3 leave the
    // line open, the third closes it.
    EXPECT_EQ(dots_for(5, {2}), "..");
    EXPECT_EQ(dots_for(5, {3}), "...\n");

    // Large: the bytes match the line layout exactly, in pieces or at once.
    const std::int64_t n = 1000;
    std::string expected;
    for (std::int64_t len = 3; len <= n; ++len) expected += std::string(static_cast<std::size_t>(n - len + 1), '.') + "\n";
    const std::uint64_t total = window_count(n);
    EXPECT_EQ(dots_for(n, {total}), expected);
    std::vector<std::uint64_t> steps;
    for (std::uint64_t d = 0; d < total; d += 4999) steps.push_back(d);
    // The total, 998 * 999 / 2 = 498501, is no multiple of 4999; the loop ends at 494901, so the
    // last step is added by hand.
    steps.push_back(total);
    EXPECT_EQ(dots_for(n, steps), expected);
}

// Windows lines end with CR LF, written by the program itself. N = 2000
// shows about 2 MB, more than one piece of the display, so pieces end inside
// lines.
TEST(Progress, LineBreaksAcrossPieces)
{
    const std::int64_t n = 2000;
    const std::uint64_t total = window_count(n);
    for (const std::string_view line_break : {std::string_view("\n"), std::string_view("\r\n")}) {
        std::string expected;
        for (std::int64_t len = 3; len <= n; ++len) {
            expected.append(static_cast<std::size_t>(n - len + 1), '.');
            expected += line_break;
        }
        std::vector<std::uint64_t> steps;
        for (std::uint64_t d = 0; d < total; d += 77777) steps.push_back(d);
        steps.push_back(total);
        EXPECT_EQ(dots_for(n, {total}, line_break), expected);
        EXPECT_EQ(dots_for(n, steps, line_break), expected);
    }
    // The first step stops inside the first line, the second finishes it and the next.
    EXPECT_EQ(dots_for(4, {1, 3}, "\r\n"), "..\r\n.\r\n");
}

namespace {
// Rewinding flushes what was written and lets the same stream be read, which C requires between a
// write and a read.
std::string contents(std::FILE* f)
{
    std::rewind(f);
    std::string s;
    char buf[4096];
    for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, got);
    return s;
}
}  // namespace

TEST(Report, LayoutLineByLine)
{
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(write_count(f, 4));
    ASSERT_TRUE(write_table(f, {{0.47712125471966244, 0.088045629527841}, {0.6020599913279624, 0.25257498915995}}));
    ASSERT_TRUE(write_h(f, 1.3168798));
    ASSERT_TRUE(write_time(f, 0.015));
    EXPECT_EQ(contents(f),
              "Number of data points: 4\n\nLog(time) Log(R/S)\n0.477121 0.0880456\n0.60206 0.252575\n"
              "\nH = 1.31688\n\nTime taken: 0.015 seconds\n");
    std::fclose(f);
}

TEST(Report, WriteFailuresAreReported)
{
    // Opening /dev/full works but writing to it fails for lack of space. The few bytes of
    // write_count fit in the stream's buffer, so it can return false only by flushing before it
    // returns.
    std::FILE* f = std::fopen("/dev/full", "w");
    if (!f) GTEST_SKIP() << "no /dev/full";
    EXPECT_FALSE(write_count(f, 4));
    EXPECT_FALSE(write_table(f, {{1, 2}}));
    EXPECT_FALSE(write_h(f, 1));
    EXPECT_FALSE(write_time(f, 1));
    std::fclose(f);
}
