/*
 * Feeds text to the number reader in three ways: whole through scan, in pieces through a Scanner,
 * and from a temporary file through read_series. Values are compared exactly, the sign of zero
 * included, because the reader must round each decimal correctly and not merely come close. A
 * Scanner takes its pieces in order through feed, then one finish, and the same vector collects
 * values throughout. After that, stopped_at gives the place where reading ended, which
 * stop_message and stop_warning turn into words.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "series.h"

using rsexp::scan;
using rsexp::Scanner;

namespace {

struct Case {
    const char* text;
    std::vector<double> values;
};

// Text that cannot be read ends the list without an error, so a row's expected values are those
// before the stop: "1 1e400 2" gives only 1, and the 2 after it is not read.
const Case cases[] = {
    // separators and layout
    {"1 2\t3\n4\v5\f6\r7\r\n8", {1, 2, 3, 4, 5, 6, 7, 8}},
    {"  \n\n 42  \n", {42}},
    {"", {}},
    {" \t\n", {}},
    // numbers glued together: the next read starts where the last ended
    {"3-4", {3, -4}},
    {"5+6", {5, 6}},
    {"1.2.3", {1.2, 0.3}},
    {"1e5.5", {1e5, 0.5}},
    {"-.5 +.5 5. .5", {-0.5, 0.5, 5, 0.5}},
    {"007 -0 000.0100", {7, -0.0, 0.01}},
    // stops: the rest of the file is ignored
    {"12abc 3", {12}},
    {"1,5", {1}},
    {"1 2 3 4 x 5 6", {1, 2, 3, 4}},
    {"1 - 2", {1}},
    {"1 . 2", {1}},
    {"1 -- 2", {1}},
    {"1 +.e5", {1}},
    {"inf 1", {}},
    {"nan 1", {}},
    {"0x10", {0}},  // the x stops reading
    {"1 1e400 2", {1}},
    {"1 -1e400 2", {1}},
    {"1 1e-400 2", {1}},
    // exponents
    {"1e3 2E-2 3e+1 4e0", {1000, 0.02, 30, 4}},
    {"4e 5", {4, 5}},
    {"4E- 5", {4, 5}},
    {"4e+", {4}},
    {"4ex", {4}},
    {"4e-x 7", {4}},
    {"1e-310", {1e-310}},
    {"1.7976931348623157e308", {1.7976931348623157e308}},
    {"0e999999999999999999999 1", {0, 1}},
    {"1e0000000000000000000000000002", {100}},
    // correctly rounded conversion, also for long digit strings
    {"0.1 0.30000000000000004", {0.1, 0.30000000000000004}},
    {"9007199254740993", {9007199254740992.0}},
    {"9007199254740993.0000000000000000000000000001", {9007199254740994.0}},
};

}  // namespace

TEST(Reader, ReadsByTheFormatRules)
{
    for (const Case& c : cases) {
        const std::vector<double> got = scan(c.text);
        ASSERT_EQ(got.size(), c.values.size()) << '"' << c.text << '"';
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i], c.values[i]) << '"' << c.text << "\" value " << i;
            // -0.0 == 0.0 holds, so the comparison above would let "-0" read as +0; the sign bit
            // tells them apart.
            EXPECT_EQ(std::signbit(got[i]), std::signbit(c.values[i])) << '"' << c.text << '"';
        }
    }
}

TEST(Reader, PiecesSplitAnywhereReadAlike)
{
    // Holds the joints where a cut could do harm: a glued sign, a second point, an exponent with
    // its sign, and a letter that stops reading.
    const std::string text = "3-4 1.2.3 -.5e-3x9";
    const std::vector<double> whole = scan(text);
    ASSERT_EQ(whole, (std::vector<double>{3, -4, 1.2, 0.3, -0.5e-3}));
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        // Starting at cut makes the middle piece empty at times, and both ends are included, so
        // empty first and last pieces are tried too. With 18 characters this gives 190 splits.
        for (std::size_t cut2 = cut; cut2 <= text.size(); ++cut2) {
            std::vector<double> got;
            Scanner s;
            s.feed(std::string_view(text).substr(0, cut), got);
            s.feed(std::string_view(text).substr(cut, cut2 - cut), got);
            s.feed(std::string_view(text).substr(cut2), got);
            s.finish(got);
            EXPECT_EQ(got, whole) << "cut at " << cut << ", " << cut2;
        }
    }
}

// Where reading stopped, told the same way whatever pieces the text came in.
TEST(Reader, SaysWhereReadingStopped)
{
    struct Stopped {
        std::string text;
        const char* message;  // nullptr: read to the end
    };
    const std::string wide = "2\n" + std::string(70, 'x') + "\n";
    // The quoted text is the whole line, not just the bad token, without its leading blanks or
    // line break. A control byte shows as "?", and a long line is cut short with dots.
    const Stopped stops[] = {
        {"date,price\n2020,3\n", "stopped at line 1: \"date,price\" is not a number (a header?)"},
        {"1\r\n2\r\n3,4\r\n5\r\n",
         "stopped at line 3: \"3,4\" is not a number (numbers separated by commas? only white "
         "space separates them)"},
        {"1 2\n\n  3 abc def\n", "stopped at line 3: \"3 abc def\" is not a number"},
        {"1\n2 1e999 3\n", "stopped at line 2: \"2 1e999 3\" holds a number too large or too small "
                           "for a double"},
        {"1\n1e999", "stopped at line 2: \"1e999\" holds a number too large or too small for a double"},
        {wide, "stopped at line 2: \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\" is not a number"},
        {"1\n\tname\x01\n", "stopped at line 2: \"name?\" is not a number"},
        {"1 2\n3\n", nullptr},
        {"", nullptr},
    };
    for (const Stopped& c : stops) {
        // The cut may fall after the stop but inside its line: with "3 abc" in the first piece, "
        // def" must still reach the message from the second.
        for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
            std::vector<double> got;
            Scanner s;
            s.feed(std::string_view(c.text).substr(0, cut), got);
            s.feed(std::string_view(c.text).substr(cut), got);
            // "1\n1e999" has no final line break, so only this call tells the scanner that the
            // number and its line are complete.
            s.finish(got);
            const Scanner::Stop& stop = s.stopped_at();
            if (c.message == nullptr) {
                // Lines count from 1, which leaves 0 to mean that reading never stopped.
                EXPECT_EQ(stop.line, 0u) << c.text;
            } else {
                EXPECT_EQ(rsexp::stop_message(stop, got.size()), c.message)
                    << "cut at " << cut << " of " << c.text;
            }
        }
    }
}

TEST(Reader, HugeTokensStayCorrectlyRounded)
{
    // A very long mantissa: only the leading digits and whether anything
    // non-zero follows matter.
    const std::string ones(100000, '1');
    // 100,000 ones after the point differ from 1/9 by far less than half an ulp, so both round to
    // the same double. The next check moves the point by exponent instead, giving 1.11... = 10/9.
    EXPECT_EQ(scan("0." + ones), (std::vector<double>{1.0 / 9.0}));
    EXPECT_EQ(scan(ones + "e-99999"), (std::vector<double>{10.0 / 9.0}));
    // Halfway between two doubles, tipped over only by the last digit.
    const std::string half = "9007199254740993";
    // 9007199254740993 is 2^53 + 1, midway between two doubles. The tie goes to the even one,
    // ...992, unless a later non-zero digit lifts the value above the midpoint, which gives
    // ...994.
    EXPECT_EQ(scan(half + "." + std::string(5000, '0')), (std::vector<double>{9007199254740992.0}));
    EXPECT_EQ(scan(half + "." + std::string(5000, '0') + "1"),
              (std::vector<double>{9007199254740994.0}));
    EXPECT_EQ(scan("0." + std::string(5000, '0') + "1"), (std::vector<double>{}));  // underflow
    EXPECT_EQ(scan(std::string(400, '9')), (std::vector<double>{}));              // overflow
}

TEST(Reader, ReadsAFileInBlocks)
{
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::string text;
    // Makes nearly 2 million bytes, more than one block of 2^20, with value i at index i, so a
    // number lost or split at a block's end shifts what follows.
    for (int i = 0; i < 300000; ++i) text += std::to_string(i) + (i % 7 ? " " : "\n");
    text += "-1.5e2";  // ends without a line break
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    std::vector<double> got;
    ASSERT_EQ(rsexp::read_series(f, got), rsexp::ReadResult::ok);
    std::fclose(f);
    ASSERT_EQ(got.size(), 300001u);
    EXPECT_EQ(got[123456], 123456);
    EXPECT_EQ(got.back(), -150);
}

TEST(Reader, WarnsWithTheValuesBefore)
{
    Scanner::Stop stop;
    stop.line = 3;
    stop.text = "end";
    // The count passed in selects both the number and the wording: "1 value ... was" against "2
    // values ... were".
    EXPECT_EQ(rsexp::stop_warning(stop, 1),
              "stopped at line 3: \"end\" is not a number; the 1 value before it was read");
    EXPECT_EQ(rsexp::stop_warning(stop, 2),
              "stopped at line 3: \"end\" is not a number; the 2 values before it were read");
}

// The line where reading stopped straddles the end of the first block.
TEST(Reader, SaysWhereAFileStopped)
{
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::string text(std::size_t{1} << 20, ' ');
    // The replacement is as long as what it replaces, so the text stays exactly 2^20 bytes and the
    // "z" added next is the first byte of the second block.
    text.replace(text.size() - 6, 6, "\n7 x,y");
    text += "z\n8\n";
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    std::vector<double> got;
    rsexp::Scanner::Stop stop;
    // Stopping at bad text still counts as ok; the place is reported only through stop.
    ASSERT_EQ(rsexp::read_series(f, got, {}, &stop), rsexp::ReadResult::ok);
    std::fclose(f);
    EXPECT_EQ(got, std::vector<double>{7});
    EXPECT_EQ(rsexp::stop_message(stop, got.size()),
              "stopped at line 2: \"7 x,yz\" is not a number (numbers separated by commas? only "
              "white space separates them)");
}
