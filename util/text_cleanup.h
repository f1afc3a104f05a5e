#pragma once
// Making texts fit for file names and for one-line display.

#include <optional>
#include <string>

namespace molvex::util {

// Each of \ / : * ? " < > | becomes `replacement`, or is left out when it is '\0'.
std::string MakeFileNameSafe(const std::string& text, char replacement);

// Drops line ends at the end, shows other CRs and LFs as <CR> and <LF>, and every other
// byte below 0x20 or above 0x7F as \xHH: "A\tB\r\n" -> "A\x09B".
std::string EscapeControlChars(std::string text);

// The bytes read as ISO 8859-1, in UTF-8: each byte is the code point of its value, so
// distinct byte strings stay distinct and the bytes can be had back. "SN-\xe9A" -> "SN-éA".
std::string Latin1ToUtf8(const std::string& bytes);

// The way back: nullopt when `text` is not UTF-8 or holds a code point above U+00FF.
std::optional<std::string> Utf8ToLatin1(const std::string& text);

} // namespace molvex::util
