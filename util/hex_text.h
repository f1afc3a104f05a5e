#pragma once
// Hexadecimal digits and texts: digits read in either case, written in upper case, two per byte.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace molvex::util {

// The value of one hexadecimal digit of either case, or -1; the same in every locale.
constexpr int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The byte that a text's first two characters, hexadecimal digits of either case, the
// high one first, write; nullopt unless both are digits (no sign, no blank: "-1", " 7",
// "5z" and "1" are no byte). The one decoder of byte pairs: the unit's EE replies, the
// backup's cells and escapes.
constexpr std::optional<std::uint8_t> HexPairToByte(std::string_view text)
{
    if (text.size() < 2 || HexDigitValue(text[0]) < 0 || HexDigitValue(text[1]) < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(HexDigitValue(text[0]) * 16 + HexDigitValue(text[1]));
}

// The upper-case digit of a value from 0 to 15.
constexpr char HexDigitChar(unsigned value)
{
    return "0123456789ABCDEF"[value & 0x0FU];
}

// Digits 0-9 and A-F only. A bad high digit gives 0xE0 merged with the low nibble; a bad
// low digit gives 0x0E whatever the high one was.
std::uint8_t HexCharsToByte(char high, char low);

// Writes two upper-case digits into buffer[0] and buffer[1]; no terminator.
void ByteToHexChars(char* buffer, std::uint8_t value);

// Two digits per character up to the first zero byte, then "00": "JZ" -> "4A5A00".
std::string TextToHex(const char* text);

// A hexadecimal number at the text's start as the C library's "%lX" scan reads it into a
// 32-bit unsigned long (strtoul's reading): white space, then an optional sign, an
// optional 0x or 0X and the digits of either case; anything after them is left. A number
// past 32 bits stands at 0xFFFFFFFF, and a '-' then negates it modulo 2^32: "-1" and
// "123456789" read 0xFFFFFFFF, "-123456789" reads 1 (as the Windows build's C library
// does; a 64-bit unsigned long reads past 32 bits otherwise). Nullopt when no digit
// begins the text (after its blanks and sign).
std::optional<std::uint32_t> ScanHexNumber(std::string_view text);

} // namespace molvex::util
