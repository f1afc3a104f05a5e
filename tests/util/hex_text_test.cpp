/*
 * Pins down conversions between bytes and hexadecimal digits, including the exact result for bad
 * digits. The round-trip test relies on the decoder that the table test checks first against fixed
 * values.
 */
#include <gtest/gtest.h>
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
    // A bad high digit counts as E, so G1 gives E0 + 1 = E1, while a bad low digit makes the whole
    // result 0E whatever the high one was.
    const Case cases[] = {
        {'0', '0', 0x00}, {'7', 'F', 0x7F}, {'F', 'F', 0xFF}, {'A', '9', 0xA9},
        {'7', 'f', 0x0E},  // lower case is not a digit here
        {'G', '1', 0xE1},  // a bad high digit keeps the low one
        {'G', 'x', 0x0E},  // a bad low digit wins
        {'a', 'B', 0xEB}, {'\0', '5', 0xE5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((std::string{c.high, c.low}));
        EXPECT_EQ(HexCharsToByte(c.high, c.low), c.expected);
    }
}

TEST(ByteToHexChars, EveryByteRoundTripsThroughUpperCaseDigits)
{
    for (int value = 0; value < 256; ++value) {
        // The third character is a guard: the function writes two digits and no terminator, so '#'
        // must survive.
        char pair[3] = {'?', '?', '#'};
        ByteToHexChars(pair, static_cast<std::uint8_t>(value));
        EXPECT_EQ(pair[2], '#') << "wrote past the two digits";
        EXPECT_TRUE(std::isxdigit(pair[0]) && !std::islower(pair[0])) << value;
        EXPECT_TRUE(std::isxdigit(pair[1]) && !std::islower(pair[1])) << value;
        EXPECT_EQ(HexCharsToByte(pair[0], pair[1]), value);
    }
}

TEST(TextToHex, TwoDigitsPerCharacterThenZero)
{
    struct Case {
        const char* text;
        const char* hex;
    };
    // The closing 00 is the text's own terminator, so even empty text yields two digits.
    const Case cases[] = {
        {"", "00"},
        {"JZ", "4A5A00"},
        {"\n", "0A00"},
        {"\xff\x01", "FF0100"},
        {"ab\0cd", "616200"},  // stops at the first zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(TextToHex(c.text), c.hex);
    }
}

} // namespace
} // namespace molvex::util
