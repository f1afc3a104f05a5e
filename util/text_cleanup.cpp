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

std::string Latin1ToUtf8(const std::string& bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x80) {
            text += ch;
        } else {
            text += static_cast<char>(0xC0 | (byte >> 6U));
            text += static_cast<char>(0x80 | (byte & 0x3FU));
        }
    }
    return text;
}

std::optional<std::string> Utf8ToLatin1(const std::string& text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            bytes += text[i];
            continue;
        }
        // Only C2 and C3 lead to code points up to U+00FF.
        if ((lead != 0xC2 && lead != 0xC3) || i + 1 >= text.size()) {
            return std::nullopt;
        }
        const auto next = static_cast<unsigned char>(text[++i]);
        if ((next & 0xC0U) != 0x80) {
            return std::nullopt;
        }
        bytes += static_cast<char>(((lead & 0x03U) << 6U) | (next & 0x3FU));
    }
    return bytes;
}

} // namespace molvex::util
