/*
 * Tables of inputs and expected results for small helpers on bytes, numbers and text: byte search,
 * rounding, counting decimals, and cleaning, converting and scrambling strings. Most tests walk
 * their table and name the failing row with SCOPED_TRACE. The conversions are checked by round
 * trips over all 256 byte values, so that signed characters and NULs are covered too.
 */
#include <gtest/gtest.h>
#include <limits>
#include <string>

#include "util/byte_search.h"
#include "util/number_rounding.h"
#include "util/scramble.h"
#include "util/text_cleanup.h"

namespace molvex::util {
namespace {

TEST(FindBytes, FirstFullMatch)
{
    // Strings rather than C strings, because one row searches for a NUL. No match is nullopt,
    // since 0 is a real position.
    struct Case {
        std::string data;
        std::string pattern;
        std::optional<std::int32_t> expected;
    };
    // An empty pattern matches at 0, even in empty data. In "aab" the "a" at 0 is followed by
    // another "a", so the search must try again from 1, not from after the partial match.
    const Case cases[] = {
        {"abcabc", "bc", 1},
        {"abcabc", "abc", 0},
        {"xxabab", "ab", 2},
        {"aab", "ab", 1},            // a partial match before the real one
        {"abcd", "cd", 2},           // at the very end
        {"ab", "abc", std::nullopt}, // longer than the data
        {"abc", "", 0},
        {"", "", 0},
        {"abc", "x", std::nullopt},
        {std::string("a\0b\0c", 5), std::string("b\0c", 3), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.pattern + "' in '" + c.data + "'");
        EXPECT_EQ(FindBytes(c.data.data(), c.pattern.data(), static_cast<std::int32_t>(c.data.size()),
                            static_cast<std::int32_t>(c.pattern.size())),
                  c.expected);
    }
}

// A negative length is not treated as an empty one: an empty pattern would match at 0.
TEST(FindBytes, NegativeLengthsMatchNowhere)
{
    EXPECT_EQ(FindBytes("abc", "a", -1, 1), std::nullopt);
    EXPECT_EQ(FindBytes("abc", "a", 3, -1), std::nullopt);
}

TEST(RoundHalfUp, HalvesGoUp)
{
    struct Case {
        double x;
        std::int32_t expected;
    };
    // Halves go towards positive infinity, not away from zero, so -2.5 gives -2 while -2.51 gives
    // -3. Values outside the 32-bit range stop at its ends, and a NaN gives 0, where a plain cast
    // would be undefined.
    const Case cases[] = {
        {2.5, 3},
        {-2.5, -2},
        {2.49, 2},
        {-2.51, -3},
        {0.0, 0},
        {-0.5, 0},
        {-0.51, -1},
        {7.0, 7},
        {1e12, std::numeric_limits<std::int32_t>::max()},
        {-1e12, std::numeric_limits<std::int32_t>::min()},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(RoundHalfUp(c.x), c.expected);
    }
}

TEST(CountDecimalPlaces, DigitsAfterTheFirstPoint)
{
    struct Case {
        const char* text;
        std::int32_t expected;
    };
    // Counting starts after the first point and stops at the first character that is no digit:
    // "-1.50E+01" has 2, the exponent not counting, and "1.2.3" has 1.
    const Case cases[] = {
        {"25.125", 3}, {"25", 0}, {"1.2.3", 1}, {"1.2345", 4}, {"-1.50E+01", 2},
        {".5", 1},     {"5.", 0}, {"", 0},      {"3.14 m", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CountDecimalPlaces(c.text), c.expected);
    }
}

TEST(MakeFileNameSafe, ReplacesOrDropsTheNineCharacters)
{
    struct Case {
        const char* text;
        char replacement;
        const char* expected;
    };
    // A replacement of '\0' drops the character instead of putting a NUL into the name.
    const Case cases[] = {
        {"a:b?c", '\0', "abc"},
        {"a:b?c", '_', "a_b_c"},
        {R"(\/:*?"<>|)", '-', "---------"},
        {R"(x\/:*?"<>|y)", '\0', "xy"},
        {"report 2024-01.txt", '_', "report 2024-01.txt"},
        {"", '_', ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MakeFileNameSafe(c.text, c.replacement), c.expected);
    }
}

TEST(EscapeControlChars, LineEndsAndOtherBytes)
{
    struct Case {
        std::string text;
        std::string expected;
    };
    // Line ends at the end of the text are dropped, however many; elsewhere they become <CR> and
    // <LF>. Other bytes below 0x20 and those from 0x80 up become \x and two upper-case digits,
    // while 0x7F stays as it is.
    const Case cases[] = {
        {"A\tB\r\n", R"(A\x09B)"},
        {"\r\n\r\n\n", ""},
        {"a\rb\nc\r\n", "a<CR>b<LF>c"},
        {"\r\nx", "<CR><LF>x"},
        {std::string("\x00\x1f\x20\x7e\x7f\x80\xff", 7), R"(\x00\x1F ~)"
                                                         "\x7f"
                                                         R"(\x80\xFF)"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(EscapeControlChars(c.text), c.expected);
    }
}

// Each byte its own code point: distinct bytes stay distinct, and come back as they were.
TEST(Latin1Text, EveryByteValueRoundTripsThroughUtf8)
{
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    const std::string text = Latin1ToUtf8(all);
    // The 128 ASCII values take one byte each and the other 128 take two, 384 in all.
    EXPECT_EQ(text.size(), 128U + 2U * 128U);
    EXPECT_EQ(Utf8ToLatin1(text), all);
    // The literal is split because "A" is a hexadecimal digit and would otherwise be read as part
    // of the \xe9 escape.
    EXPECT_EQ(Latin1ToUtf8("SN-\xe9"
                           "A"),
              "SN-\xC3\xA9"
              "A");
    // Input that already is UTF-8 is not recognised but encoded again, byte by byte; guessing
    // would break the round trip.
    EXPECT_EQ(Latin1ToUtf8("SN-\xC3\xA9"
                           "A"),
              "SN-\xC3\x83\xC2\xA9"
              "A");
    // In order: U+20AC, beyond Latin-1; a sequence cut short; a lead byte without its
    // continuation; a lone continuation byte; and U+0100, the first code point above the range.
    for (const char* notLatin1 : {"\xE2\x82\xAC", "\xC3", "\xC3(", "\xA9", "\xC4\x80"}) {
        EXPECT_EQ(Utf8ToLatin1(notLatin1), std::nullopt) << notLatin1;
    }
}

TEST(ScrambleText, EveryByteValueRoundTripsAtEveryPosition)
{
    std::string all;
    // Three rounds give 768 bytes, so each value occurs at three positions, 256 apart.
    for (int round = 0; round < 3; ++round) {
        for (int value = 0; value < 256; ++value) {
            all += static_cast<char>(value);
        }
    }
    const std::string scrambled = ScrambleText(all);
    ASSERT_EQ(scrambled.size(), all.size());
    EXPECT_NE(scrambled, all);
    EXPECT_EQ(UnscrambleText(scrambled), all);
    // The reverse order must hold as well: each function undoes the other.
    EXPECT_EQ(ScrambleText(UnscrambleText(all)), all);
}

TEST(ScrambleText, TheShiftDependsOnThePosition)
{
    const std::string scrambled = ScrambleText("aaaa");
    // An ASSERT, because the indexing below needs these characters to exist.
    ASSERT_EQ(scrambled.size(), 4U);
    EXPECT_NE(scrambled[0], scrambled[1]);
    EXPECT_EQ(ScrambleText(""), "");
}

} // namespace
} // namespace molvex::util
