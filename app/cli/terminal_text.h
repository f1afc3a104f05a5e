#pragma once
// Texts on their way to a terminal. What came from outside (the unit's lines, a backup's
// fields, file names) must not reach it raw: control bytes, escape sequences, bytes above
// ASCII. What the system itself gave (a device path, a folder, its own words) is shown as
// it is, with only what would act on the terminal escaped.

#include <string>
#include <string_view>

namespace molvex::cli {

// `text` with CR and LF as \r and \n, a backslash as \\, and every other byte below 0x20
// or from 0x7F up as \xHH; printable ASCII as it is. One line, whatever the text holds.
std::string ForTerminal(std::string_view text);

// A text of several lines for a terminal: each line escaped and begun with `prefix`,
// each ended with a line feed.
std::string ForTerminalLines(std::string_view prefix, std::string_view text);

// A text the system gave, e.g. \\.\COM7 or a folder under the user's own name, as it is:
// backslashes and UTF-8 letters stay; control bytes (CR and LF as \r and \n), C1 controls
// and bytes that are not UTF-8 become \xHH. Outside bytes in it must have been quoted
// already (a cause quotes what the unit or a file said).
std::string SystemTextForTerminal(std::string_view text);

// The same, a line at a time, each begun with `prefix` and ended with a line feed.
std::string SystemTextForTerminalLines(std::string_view prefix, std::string_view text);

} // namespace molvex::cli
