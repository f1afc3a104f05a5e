/*
 * Converts between bytes and digit pairs on top of the header's digit functions; reading is
 * stricter than they are and refuses lower case.
 */
#include "util/hex_text.h"

namespace molvex::util {
namespace {

constexpr int kBadDigit = -1;

// Upper-case digits only.
int DigitValue(char c)
{
    return c >= 'a' && c <= 'f' ? kBadDigit : HexDigitValue(c);
}

} // namespace

std::uint8_t HexCharsToByte(char high, char low)
{
    const int h = DigitValue(high);
    const int l = DigitValue(low);
    // Tested first because a bad low digit decides the result alone.
    if (l == kBadDigit) {
        return 0x0E;
    }
    // A bad high digit with low '5' gives 0xE0 | 5 = 0xE5.
    const int highNibble = h == kBadDigit ? 0xE0 : h << 4;
    return static_cast<std::uint8_t>(highNibble | l);
}

void ByteToHexChars(char* buffer, std::uint8_t value)
{
    buffer[0] = HexDigitChar(value >> 4U);
    buffer[1] = HexDigitChar(value & 0x0FU);
}

std::string TextToHex(const char* text)
{
    std::string hex;
    char pair[2];
    for (const char* p = text; *p != '\0'; ++p) {
        ByteToHexChars(pair, static_cast<std::uint8_t>(*p));
        hex.append(pair, 2);
    }
    hex += "00";
    return hex;
}

} // namespace molvex::util
