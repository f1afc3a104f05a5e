#include "app/cli/trace_printer.h"

#include "app/cli/terminal_text.h"

namespace molvex::cli {

void TracePrinter::WriteLine(const std::string& line)
{
    const std::lock_guard lock(mutex_);
    out_ << line << std::flush;
}

void TracePrinter::DebugOutput(std::string_view text)
{
    std::string clean;
    clean.reserve(text.size());
    // Drops carriage returns only; the text must bring its own line feed.
    for (const char ch : text) {
        if (ch != '\r') {
            clean += ch;
        }
    }
    WriteLine(clean);
}

void TracePrinter::Trace(TraceKind kind, std::string_view text)
{
    // Received lines are the unit's bytes, and a note can name a device path: both are
    // escaped like the sent texts, so nothing reaches the terminal raw.
    switch (kind) {
    case TraceKind::Sent:
        WriteLine("Send: " + ForTerminal(text) + "\n");
        return;
    case TraceKind::Received:
        WriteLine("Receive: " + ForTerminal(text) + "\n");
        return;
    case TraceKind::Note:
        break;
    }
    if (text.ends_with("\r\n")) {
        text.remove_suffix(2);
    }
    WriteLine(ForTerminal(text) + "\n");
}

} // namespace molvex::cli
