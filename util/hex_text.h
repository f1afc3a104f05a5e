#pragma once
// Hexadecimal digits and texts: upper-case digits, two per byte.

#include <cstdint>
#include <string>

namespace molvex::util {

// Digits 0-9 and A-F only. A bad high digit gives 0xE0 merged with the low nibble; a bad
// low digit gives 0x0E whatever the high one was.
std::uint8_t HexCharsToByte(char high, char low);

// Writes two upper-case digits into buffer[0] and buffer[1]; no terminator.
void ByteToHexChars(char* buffer, std::uint8_t value);

// Two digits per character up to the first zero byte, then "00": "JZ" -> "4A5A00".
std::string TextToHex(const char* text);

} // namespace molvex::util
