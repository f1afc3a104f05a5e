/*
 * Builds the texts sent to the instrument from table entries and numbers, and turns answer texts
 * back into numbers. Set points go out through FixedText, wrapped in the mode's header and a line
 * end. Answers come back by two routes: NumberFromText is lenient and yields 0 for junk, while
 * ReadingFromText is strict and yields nullopt. Nothing is kept between calls.
 */
#include "instrument/tec_commands.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "instrument/c_number.h"

namespace molvex {
const ReadingInfo& InfoOf(Reading reading)
{
    // The enumerator is the index, so kReadings must stay in the order of Reading.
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
    // The largest double takes 309 digits before the point; with sign and point that leaves room
    // for 89 decimals.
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
    // strtod needs its text ended; an answer line is short.
    const std::string copy(text.substr(0, text.find('\0')));
    return StrtodC(copy.c_str(), nullptr);
}

std::optional<double> ReadingFromText(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    // from_chars rejects a leading "+", so one is dropped; "+-5" keeps its plus and fails.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') {
        text.remove_prefix(1);
    }
    // from_chars in its general format takes decimal forms only: no hexadecimal, no blanks.
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // "25.1abc" parses as 25.1 but stops before the "a", so it is refused.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) ||
        std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max())) {
        return std::nullopt;
    }
    return value;
}

} // namespace molvex
