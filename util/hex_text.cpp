/*
 * Converts between bytes and hexadecimal text on top of the header's digit helpers. Decoding a
 * character pair takes upper case only and marks a bad digit in the byte it returns, while the
 * number scan takes either case and answers nullopt when it finds no digit.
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
    // The low digit is judged first, so two bad digits give 0x0E; a bad high digit before '5'
    // gives 0xE5.
    const int l = DigitValue(low);
    if (l == kBadDigit) {
        return 0x0E;
    }
    if (DigitValue(high) == kBadDigit) {
        return static_cast<std::uint8_t>(0xE0 | l);
    }
    const char pair[] = {high, low};
    return *HexPairToByte(std::string_view(pair, 2));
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

std::optional<std::uint32_t> ScanHexNumber(std::string_view text)
{
    std::size_t at = text.find_first_not_of(" \t\n\v\f\r");
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const bool negative = text[at] == '-';
    if (text[at] == '-' || text[at] == '+') {
        ++at;
    }
    // "0x" counts only with a digit after it; otherwise its 0 is the number.
    if (at + 2 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
        HexDigitValue(text[at + 2]) >= 0) {
        at += 2;
    }
    if (at >= text.size() || HexDigitValue(text[at]) < 0) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    bool overflow = false;
    for (; at < text.size() && HexDigitValue(text[at]) >= 0; ++at) {
        // Tested before the shift, which would push a set top nibble out: after eight digits
        // "123456789" stands at 0x12345678, so the ninth sets the flag.
        overflow = overflow || value > 0x0FFFFFFFU;
        value = (value << 4U) | static_cast<std::uint32_t>(HexDigitValue(text[at]));
    }
    if (overflow) {
        value = 0xFFFFFFFFU;
    }
    return negative ? 0U - value : value;
}

} // namespace molvex::util
