/*
 * Writes trace events to a stream, one flushed write at a time under a lock, so pieces from
 * different threads do not mix.
 */
#include "app/cli/trace_printer.h"

#include <cstdio>

namespace molvex::cli {
namespace {

std::string Visible(std::string_view text)
{
    std::string out;
    for (const char ch : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the control test
        // below; as unsigned they are copied unchanged, while 0x1B becomes \x1B.
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '\r') {
            out += "\\r";
        } else if (ch == '\n') {
            out += "\\n";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(byte));
            out += escape;
        } else {
            out += ch;
        }
    }
    return out;
}

} // namespace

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
    if (kind == TraceKind::Sent) {
        WriteLine("Send: " + Visible(text) + "\n");
        return;
    }
    // Other kinds keep the base class's handling.
    Platform::Trace(kind, text);
}

} // namespace molvex::cli
