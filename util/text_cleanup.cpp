/*
 * Each function copies its text byte by byte into a new string, replacing what a file name or a
 * one-line display should not contain.
 */
#include "util/text_cleanup.h"

#include <cstdio>
#include <string_view>

namespace molvex::util {

std::string MakeFileNameSafe(const std::string& text, char replacement)
{
    constexpr std::string_view kUnsafe = "\\/:*?\"<>|";
    std::string safe;
    safe.reserve(text.size());
    for (const char c : text) {
        if (kUnsafe.find(c) == std::string_view::npos) {
            safe += c;
        } else if (replacement != '\0') {
            safe += replacement;
        }
    }
    return safe;
}

std::string EscapeControlChars(std::string text)
{
    // The empty check must come first, since a text of nothing but line ends is popped down to
    // nothing.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
        text.pop_back();
    }
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, 0xE9 would otherwise widen to FFFFFFE9 when formatted. Multi-byte
        // characters are escaped per byte.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r') {
            escaped += "<CR>";
        } else if (c == '\n') {
            escaped += "<LF>";
        } else if (byte < 0x20 || byte > 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(byte));
            escaped += hex;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

} // namespace molvex::util
