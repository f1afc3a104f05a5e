#include <gtest/gtest.h>
#include <string>

#include "app/dialogkit/number_text.h"
#include "number_cases.h"
#include "modal_watcher.h"

namespace molvex::dialogkit {
namespace {

using testing::ScopedLocale;

constexpr const char* kDecimalCommaLocale = "de_DE.UTF-8";

TEST(IsNumberText, OneNumberAndNothingElse)
{
    for (const cases::NumberTextCase& c : cases::kNumberTexts) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsNumberText(c.text), c.number);
    }
}

TEST(CTextToDouble, ReadsWhatTheNumberTestTakes)
{
    for (const cases::ReadNumberCase& c : cases::kReadNumbers) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(cases::SameNumber(CTextToDouble(c.text), c.value)) << CTextToDouble(c.text);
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
    const Case cases[] = {
        {"42", 42},
        {" -7 ", -7},
        {"+3", 3},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"2.5", std::nullopt},
        {"1e3", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"12abc", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseIntegerText(c.text), c.value);
    }
}

TEST(FormatNumber, TrimsOnlyWhenAskedAndWithDecimals)
{
    for (const cases::FormatCase& c : cases::kFormats) {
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
    for (const cases::TextToDoubleCase& t : cases::kTextToDoubles) {
        SCOPED_TRACE(t.text);
        EXPECT_DOUBLE_EQ(TextToDouble(t.text), t.value);
    }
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
