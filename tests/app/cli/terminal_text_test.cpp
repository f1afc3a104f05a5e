// Outside texts on their way to a terminal, and the trace printer that shows them.

#include "app/cli/terminal_text.h"
#include "app/cli/trace_printer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/support/virtual_platform.h"

namespace molvex {
namespace {

TEST(ForTerminalTest, OnlyPrintableAsciiPassesRaw)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Molvex K410,SN-1,v1.07", "Molvex K410,SN-1,v1.07"},
        {"*IDN?\r\n", "*IDN?\\r\\n"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
        {"\x9b"
         "31m\x84\x8d",
         "\\x9B31m\\x84\\x8D"}, // C1 controls
        {"25\xb0"
         "C",
         "25\\xB0C"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x7f", "\\x7F"},
        {"C:\\x1B", "C:\\\\x1B"}, // a backslash cannot pass for an escape
        {"", ""},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(cli::ForTerminal(text), shown) << shown;
    }
}

TEST(ForTerminalTest, LinesEachTakeThePrefix)
{
    EXPECT_EQ(cli::ForTerminalLines("k410-init: ", "EE upload failed\nthe unit answered \x1b[2J\r"),
              "k410-init: EE upload failed\nk410-init: the unit answered \\x1B[2J\\r\n");
    EXPECT_EQ(cli::ForTerminalLines("p: ", ""), "p: \n");
}

// A path or a cause as the system gave it shows as it is; what could act on the
// terminal is still escaped, and bytes that are no UTF-8 cannot pass for letters.
TEST(SystemTextForTerminalTest, PathsShowAsGivenControlsEscaped)
{
    const std::pair<std::string, std::string> cases[] = {
        {"\\\\.\\COM7", "\\\\.\\COM7"},
        {"C:\\Users\\Zo\xC3\xAB\\AppData", "C:\\Users\\Zo\xC3\xAB\\AppData"},
        {"\xE6\xB5\x8B\xE8\xAF\x95 \xCE\xA9mega \xC5\x81ukasz \xF0\x9F\x99\x82",
         "\xE6\xB5\x8B\xE8\xAF\x95 \xCE\xA9mega \xC5\x81ukasz \xF0\x9F\x99\x82"},
        {"/dev/pts/\x1b[1m9\r\n", "/dev/pts/\\x1B[1m9\\r\\n"},
        {std::string("a\0b\x7f", 4), "a\\x00b\\x7F"},
        {"\xC2\x9B"
         "2J",
         "\\xC2\\x9B2J"}, // C1 control in its UTF-8 form
        {"\x9B"
         "2J \xEB",
         "\\x9B2J \\xEB"},                                                           // stray bytes, not UTF-8
        {"\xC0\xAF \xED\xA0\x80 \xE6\xB5", "\\xC0\\xAF \\xED\\xA0\\x80 \\xE6\\xB5"}, // overlong, surrogate, cut
        {"", ""},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(cli::SystemTextForTerminal(text), shown) << shown;
    }
    EXPECT_EQ(cli::SystemTextForTerminalLines("k410-init: ", "cannot open \\\\.\\COM7\nthe unit answered \"\\x1B\""),
              "k410-init: cannot open \\\\.\\COM7\nk410-init: the unit answered \"\\x1B\"\n");
}

TEST(TracePrinterTest, EveryEventIsOneEscapedLine)
{
    testing::VirtualPlatform clock;
    std::ostringstream out;
    cli::TracePrinter printer(clock, out);
    printer.Trace(Platform::TraceKind::Sent, "*IDN?\r\n");
    printer.Trace(Platform::TraceKind::Received, "Molvex \x1b[31mK410\x9b"
                                                 "2J\r\nX");
    printer.Trace(Platform::TraceKind::Note, "/dev/pts/\x1b[1m9 opened.\r\n");
    printer.DebugOutput("Query timeout exceeded.\r\n");
    EXPECT_EQ(out.str(), "Send: *IDN?\\r\\n\n"
                         "Receive: Molvex \\x1B[31mK410\\x9B2J\\r\\nX\n"
                         "/dev/pts/\\x1B[1m9 opened.\n"
                         "Query timeout exceeded.\n");
}

} // namespace
} // namespace molvex
