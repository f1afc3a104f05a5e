#pragma once
// Making texts fit for file names and for one-line display.

#include <string>

namespace molvex::util {

// Each of \ / : * ? " < > | becomes `replacement`, or is left out when it is '\0'.
std::string MakeFileNameSafe(const std::string& text, char replacement);

// Drops line ends at the end, shows other CRs and LFs as <CR> and <LF>, and every other
// byte below 0x20 or above 0x7F as \xHH: "A\tB\r\n" -> "A\x09B".
std::string EscapeControlChars(std::string text);

} // namespace molvex::util
