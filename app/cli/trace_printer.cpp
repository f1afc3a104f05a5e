#include "app/cli/trace_printer.h"

#include <cstdio>

namespace molvex::cli {
namespace {

constexpr std::string_view kSendPrefix = "Send: ";

std::string Visible(std::string_view text)
{
    std::string out;
    for (const char ch : text) {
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

void TracePrinter::DebugOutput(std::string_view text)
{
    if (sentTextNext_) {
        sentTextNext_ = false;
        out_ << Visible(text) << std::flush;
        return;
    }
    sentTextNext_ = text == kSendPrefix;
    std::string clean;
    clean.reserve(text.size());
    for (const char ch : text) {
        if (ch != '\r') {
            clean += ch;
        }
    }
    out_ << clean << std::flush;
}

} // namespace molvex::cli
