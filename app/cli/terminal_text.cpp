#include "app/cli/terminal_text.h"

#include <cstdio>

namespace molvex::cli {
namespace {

void AppendEscape(std::string& out, unsigned char byte)
{
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(byte));
    out += escape;
}

// The length of the UTF-8 sequence at the start of `text` and the code point it holds;
// 0 when the bytes there are not UTF-8 (a stray continuation, an overlong or cut sequence,
// a surrogate, beyond U+10FFFF).
std::size_t Utf8Sequence(std::string_view text, char32_t& codePoint)
{
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1FU;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0FU;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07U;
        min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0U) != 0x80U) {
            return 0;
        }
        codePoint = (codePoint << 6U) | (next & 0x3FU);
    }
    if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 0;
    }
    return length;
}

} // namespace

std::string ForTerminal(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '\r') {
            out += "\\r";
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte >= 0x7F) {
            // C1 controls (0x80-0x9F) act as escapes on some terminals; the rest is the
            // unit's code page, which the terminal need not share.
            AppendEscape(out, byte);
        } else {
            out += ch;
        }
    }
    return out;
}

std::string SystemTextForTerminal(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text[0]);
        std::size_t taken = 1;
        if (text[0] == '\r') {
            out += "\\r";
        } else if (text[0] == '\n') {
            out += "\\n";
        } else if (byte < 0x20 || byte == 0x7F) {
            AppendEscape(out, byte);
        } else if (byte < 0x80) {
            out += text[0];
        } else if (char32_t codePoint = 0; (taken = Utf8Sequence(text, codePoint)) == 0) {
            taken = 1;
            AppendEscape(out, byte);
        } else if (codePoint <= 0x9F) {
            // C1 controls act as escapes on some terminals in their UTF-8 form too.
            for (std::size_t i = 0; i < taken; ++i) {
                AppendEscape(out, static_cast<unsigned char>(text[i]));
            }
        } else {
            out.append(text.substr(0, taken));
        }
        text.remove_prefix(taken);
    }
    return out;
}

namespace {

template <typename Escape>
std::string EscapedLines(std::string_view prefix, std::string_view text, Escape escape)
{
    std::string out;
    for (;;) {
        const std::size_t end = text.find('\n');
        out += std::string(prefix) + escape(text.substr(0, end)) + "\n";
        if (end == std::string_view::npos) {
            return out;
        }
        text.remove_prefix(end + 1);
    }
}

} // namespace

std::string ForTerminalLines(std::string_view prefix, std::string_view text)
{
    return EscapedLines(prefix, text, ForTerminal);
}

std::string SystemTextForTerminalLines(std::string_view prefix, std::string_view text)
{
    return EscapedLines(prefix, text, SystemTextForTerminal);
}

} // namespace molvex::cli
