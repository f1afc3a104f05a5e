#include "app/monitor_shared/set_point_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace molvex::monitor {
namespace {

// The shortest text that reads back as the bound: -40, 0.5.
std::string BoundText(double value)
{
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc{} ? std::string(text, end) : std::string();
}

} // namespace

const SetPointRange& RangeOf(std::int32_t mode)
{
    const auto* range = std::find_if(kSetPointRanges.begin(), kSetPointRanges.end(),
                                     [mode](const SetPointRange& r) { return r.mode == mode; });
    return range != kSetPointRanges.end() ? *range : kSetPointRanges.front();
}

std::string RangeText(const SetPointRange& range)
{
    return BoundText(range.lower) + " to " + BoundText(range.upper);
}

std::optional<double> SetPointFromText(std::string_view text, std::string* why)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    double value = 0.0;
    // from_chars takes no "0x" and reports an underflow as out of range, where the C
    // library's scan would take 0x19 as 25 and 1e-400 as 0.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) ||
        std::fabs(value) > std::numeric_limits<float>::max()) {
        *why = "give a number such as 25.1";
        return std::nullopt;
    }
    return value;
}

bool SetPointSuitsMode(double value, const ModeInfo& mode, std::string* why)
{
    const SetPointRange& range = RangeOf(mode.value);
    if (value < range.lower || value > range.upper) {
        *why = std::string("mode ") + mode.name + " takes a set point from " + RangeText(range);
        return false;
    }
    if (!SetPointFitsMode(value, mode)) {
        *why = std::string("mode ") + mode.name + " takes at most " + std::to_string(mode.setPointDecimals) +
               " decimals";
        return false;
    }
    return true;
}

} // namespace molvex::monitor
