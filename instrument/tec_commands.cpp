#include "instrument/tec_commands.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace molvex {
const ReadingInfo& InfoOf(Reading reading)
{
    return kReadings[static_cast<std::size_t>(reading)];
}

std::string ReadingQuery(const ReadingInfo& info, std::int32_t channel)
{
    std::string text = info.query;
    if (info.takesChannel && channel >= 1) {
        text += ' ';
        text += std::to_string(channel);
    }
    return text + "\r\n";
}

const ModeInfo* FindMode(std::int32_t value)
{
    for (const ModeInfo& mode : kModes) {
        if (mode.value == value) {
            return &mode;
        }
    }
    return nullptr;
}

std::string FixedText(double value, int decimals)
{
    // to_chars never consults the locale, and rounds as printf's "%.*f" does.
    char buffer[400];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (ec != std::errc{}) {
        return std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf";
    }
    return std::string(buffer, end);
}

std::string SetPointCommand(const ModeInfo& mode, double value)
{
    return mode.setPointHeader + FixedText(value, mode.setPointDecimals) + "\r\n";
}

double NumberFromText(std::string_view text)
{
    // from_chars never consults the locale; it takes neither leading blanks nor a '+'.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') {
        text.remove_prefix(1);
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} ? value : 0.0;
}

} // namespace molvex
