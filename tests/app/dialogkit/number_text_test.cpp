/*
 * Checks both directions between numbers and text: strict recognition and integer parsing, which
 * accept or refuse a text as a whole, and lenient reading and formatting, which take or give
 * something for every input tried here. Most tests walk a table, with the row's text as the trace
 * so that a failure names its row. The tests that depend on a locale put it in force before the
 * first conversion and are skipped where the comma locale is not installed.
 */
#include <gtest/gtest.h>
#include <string>

#include "app/dialogkit/number_text.h"
#include "modal_watcher.h"

namespace molvex::dialogkit {
namespace {

using testing::ScopedLocale;

constexpr const char* kDecimalCommaLocale = "de_DE.UTF-8";

TEST(IsNumberText, OneNumberAndNothingElse)
{
    struct Case {
        const char* text;
        bool number;
    };
    // Blanks around the number are accepted but not inside it, and "nan" and "inf" are refused
    // although strtod would take them.
    const Case cases[] = {
        {"12.5", true}, {"-3", true},      {"1e3", true},   {"  12.5  ", true}, {"+.5", true},
        {"", false},    {"   ", false},    {"abc", false},  {"12.5abc", false}, {"12,5", false},
        {"1 2", false}, {"nan", false},    {"inf", false},  {"-", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsNumberText(c.text), c.number);
    }
}

TEST(IsNumberText, ThePointIsTheDecimalPointInAnyLocale)
{
    const ScopedLocale german(kDecimalCommaLocale);
    if (german.Skipped()) {
        GTEST_SKIP() << kDecimalCommaLocale << " is not installed";
    }
    EXPECT_TRUE(IsNumberText("12.5"));
    EXPECT_FALSE(IsNumberText("12,5"));
    EXPECT_DOUBLE_EQ(CTextToDouble("12.5"), 12.5);
}

TEST(ParseIntegerText, WholeNumbersThatFit)
{
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    // One past either limit of the type must give no value, not a wrapped one. The lowest value is
    // written as a subtraction because 2147483648 does not fit a 32-bit int.
    const Case cases[] = {
        {"42", 42},           {" -7 ", -7},          {"+3", 3},
        {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt}, {"99999999999999999999", std::nullopt},
        {"2.5", std::nullopt}, {"1e3", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt},
        {"12abc", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseIntegerText(c.text), c.value);
    }
}

TEST(FormatNumber, TrimsOnlyWhenAskedAndWithDecimals)
{
    struct Case {
        double value;
        int decimals;
        bool trim;
        const char* text;
    };
    // Only zeros behind a decimal point may go: 100 with 0 decimals has no point and must not
    // shrink to "1". The tiny negative value rounds to "-0.000000", and its sign survives the
    // trimming.
    const Case cases[] = {
        {2.5, 6, true, "2.5"},     {100, 6, true, "100"},        {0, 6, true, "0"},
        {-0.0000001, 6, true, "-0"}, {2.5, 6, false, "2.500000"}, {100, 0, true, "100"},
        {1.0 / 3.0, 6, true, "0.333333"}, {0.5, 6, true, "0.5"}, {2.25, 6, true, "2.25"},
        {1e20, 2, true, "100000000000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatNumber(c.value, c.decimals, c.trim), c.text);
    }
    EXPECT_EQ(FormatTrimmed(2.5, 6), "2.5");
}

TEST(FormatNumber, UsesTheUsersDecimalPoint)
{
    const ScopedLocale german(kDecimalCommaLocale);
    if (german.Skipped()) {
        GTEST_SKIP() << kDecimalCommaLocale << " is not installed";
    }
    // Trimming has to recognise the comma too, or "2,500000" would keep its zeros.
    EXPECT_EQ(FormatTrimmed(2.5, 6), "2,5");
    EXPECT_EQ(FormatTrimmed(100, 6), "100");
    EXPECT_EQ(FormatNumber(2.5, 2, false), "2,50");
}

TEST(TextToDouble, CommaAndPointInTheCLocale)
{
    const ScopedLocale c("C");
    EXPECT_DOUBLE_EQ(TextToDouble("1,5"), 1.5);
    EXPECT_DOUBLE_EQ(TextToDouble("1.5"), 1.5);
    // The comma counts as the decimal point, not as a thousands separator, so reading stops at the
    // second separator and gives 1.234.
    EXPECT_DOUBLE_EQ(TextToDouble("1,234.5"), 1.234);
    // Text without a number reads as zero, so the result alone cannot tell "" or "abc" from a real
    // "0".
    EXPECT_DOUBLE_EQ(TextToDouble(""), 0.0);
    EXPECT_DOUBLE_EQ(TextToDouble("abc"), 0.0);
}

TEST(TextToDouble, CommaAndPointInAGermanLocale)
{
    const ScopedLocale german(kDecimalCommaLocale);
    if (german.Skipped()) {
        GTEST_SKIP() << kDecimalCommaLocale << " is not installed";
    }
    EXPECT_DOUBLE_EQ(TextToDouble("1,5"), 1.5);
    EXPECT_DOUBLE_EQ(TextToDouble("1.5"), 1.5);
    EXPECT_DOUBLE_EQ(TextToDouble("1,234.5"), 1.234);
}

} // namespace
} // namespace molvex::dialogkit
