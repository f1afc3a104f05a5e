#pragma once
// Texts from outside (the unit's lines, a backup's fields, file names) on their way to a
// terminal: control bytes, escape sequences and bytes above ASCII must not reach it raw.

#include <string>
#include <string_view>

namespace molvex::console {

// `text` with CR and LF as \r and \n, a backslash as \\, and every other byte below 0x20
// or from 0x7F up as \xHH; printable ASCII as it is. One line, whatever the text holds.
std::string ForTerminal(std::string_view text);

// A text of several lines for a terminal: each line escaped and begun with `prefix`,
// each ended with a line feed.
std::string ForTerminalLines(std::string_view prefix, std::string_view text);

} // namespace molvex::console
