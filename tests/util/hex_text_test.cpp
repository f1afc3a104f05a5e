#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "util/hex_text.h"

namespace molvex::util {
namespace {

TEST(HexCharsToByte, DigitsAndBadCharacters)
{
    struct Case {
        char high;
        char low;
        int expected;
    };
    const Case cases[] = {
        {'0', '0', 0x00}, {'7', 'F', 0x7F},  {'F', 'F', 0xFF},
        {'A', '9', 0xA9}, {'7', 'f', 0x0E}, // lower case is not a digit here
        {'G', '1', 0xE1},                   // a bad high digit keeps the low one
        {'G', 'x', 0x0E},                   // a bad low digit wins
        {'a', 'B', 0xEB}, {'\0', '5', 0xE5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((std::string{c.high, c.low}));
        EXPECT_EQ(HexCharsToByte(c.high, c.low), c.expected);
    }
}

TEST(HexPairToByte, TwoDigitsOfEitherCaseOrNoByte)
{
    struct Case {
        const char* text;
        std::optional<std::uint8_t> byte;
    };
    const Case cases[] = {
        {"FF", 0xFF},
        {"ff", 0xFF},
        {"0a", 0x0A},
        {"A0", 0xA0},
        {"00", 0x00},
        {"12345", 0x12},
        // What a lenient base-16 reading would take as some value is no byte.
        {"-1", std::nullopt},
        {"+5", std::nullopt},
        {" 7", std::nullopt},
        {"5z", std::nullopt},
        {"zz", std::nullopt},
        {"0x", std::nullopt},
        {"1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HexPairToByte(c.text), c.byte);
    }
}

TEST(ByteToHexChars, EveryByteRoundTripsThroughUpperCaseDigits)
{
    for (int value = 0; value < 256; ++value) {
        char pair[3] = {'?', '?', '#'};
        ByteToHexChars(pair, static_cast<std::uint8_t>(value));
        EXPECT_EQ(pair[2], '#') << "wrote past the two digits";
        EXPECT_TRUE(std::isxdigit(pair[0]) && !std::islower(pair[0])) << value;
        EXPECT_TRUE(std::isxdigit(pair[1]) && !std::islower(pair[1])) << value;
        EXPECT_EQ(HexCharsToByte(pair[0], pair[1]), value);
        EXPECT_EQ(HexPairToByte(std::string_view(pair, 2)), value);
    }
}

TEST(TextToHex, TwoDigitsPerCharacterThenZero)
{
    struct Case {
        const char* text;
        const char* hex;
    };
    const Case cases[] = {
        {"", "00"},           {"JZ", "4A5A00"}, {"\n", "0A00"}, {"\xff\x01", "FF0100"},
        {"ab\0cd", "616200"}, // stops at the first zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(TextToHex(c.text), c.hex);
    }
}

// The cases a stored hexadecimal text can meet, each as "%lX" reads it into 32 bits.
struct HexScanCase {
    const char* text;
    std::optional<std::uint32_t> value;
    bool past32Bits = false;
};
const HexScanCase kHexScanCases[] = {
    {"40600000", 0x40600000U},
    {"+40600000", 0x40600000U},
    {"-40600000", 0xBFA00000U}, // -3.5's neighbour -1.25: the negation is modulo 2^32
    {"-1", 0xFFFFFFFFU},
    {"123456789", 0xFFFFFFFFU, true}, // nine digits: past 32 bits, as strtoul does
    {"-123456789", 1U, true},
    {"0000000040600000", 0x40600000U}, // leading zeros are no overflow
    {"-80000000", 0x80000000U},
    {"  0x40600000 trailing", 0x40600000U},
    {"0X1f", 0x1FU},
    {"-0x10", 0xFFFFFFF0U},
    {"40600000zz", 0x40600000U},
    {"0xg", 0U}, // the 0 before an x with no digit after it
    {"abc", 0xABCU},
    {"\t\n ff", 0xFFU},
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"hello", std::nullopt},
    {"+", std::nullopt},
    {"-x1", std::nullopt},
    {"+ 1", std::nullopt},
};

TEST(ScanHexNumber, ReadsAsTheScanDoes)
{
    for (const HexScanCase& c : kHexScanCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ScanHexNumber(c.text), c.value);
    }
}

// The C library's own scan agrees, case by case: all of them where its unsigned long has
// 32 bits (Windows), the numbers within 32 bits where it has 64.
TEST(ScanHexNumber, TheCLibrarysScanAgrees)
{
    for (const HexScanCase& c : kHexScanCases) {
        SCOPED_TRACE(c.text);
        if (c.past32Bits && sizeof(unsigned long) > sizeof(std::uint32_t)) {
            continue;
        }
        unsigned long read = 0;
        const int items = std::sscanf(c.text, "%lX", &read);
        EXPECT_EQ(items == 1, c.value.has_value());
        if (items == 1 && c.value) {
            EXPECT_EQ(static_cast<std::uint32_t>(read), *c.value);
        }
    }
}

} // namespace
} // namespace molvex::util
