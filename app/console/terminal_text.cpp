#include "app/console/terminal_text.h"

#include <cstdio>

namespace molvex::console {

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
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(byte));
            out += escape;
        } else {
            out += ch;
        }
    }
    return out;
}

std::string ForTerminalLines(std::string_view prefix, std::string_view text)
{
    std::string out;
    for (;;) {
        const std::size_t end = text.find('\n');
        out += std::string(prefix) + ForTerminal(text.substr(0, end)) + "\n";
        if (end == std::string_view::npos) {
            return out;
        }
        text.remove_prefix(end + 1);
    }
}

} // namespace molvex::console
