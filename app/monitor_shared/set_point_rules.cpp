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

bool Digit(char c)
{
    return c >= '0' && c <= '9';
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

std::optional<SetPointEntry> SetPointFromText(std::string_view text, std::string* why)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    // The form is checked here, not left to a number scan: from_chars takes "1e2", and
    // the C library's scan "0x19" too.
    const std::string_view unsigned_ = text.starts_with('-') ? text.substr(1) : text;
    const std::size_t point = unsigned_.find('.');
    const std::string_view whole = unsigned_.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : unsigned_.substr(point + 1);
    const bool plain = !whole.empty() || !fraction.empty();
    if (!plain || !std::all_of(whole.begin(), whole.end(), Digit) ||
        !std::all_of(fraction.begin(), fraction.end(), Digit)) {
        *why = "give a number such as 25.1";
        return std::nullopt;
    }
    SetPointEntry entry;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), entry.value);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(entry.value) ||
        std::fabs(entry.value) > std::numeric_limits<float>::max()) {
        *why = "give a number such as 25.1";
        return std::nullopt;
    }
    if (entry.value == 0.0) {
        entry.value = 0.0; // "-0" goes out as 0, never as -0.00000
    }
    entry.decimals = static_cast<int>(fraction.size());
    return entry;
}

bool SetPointSuitsMode(const SetPointEntry& entry, const ModeInfo& mode, std::string* why)
{
    const SetPointRange& range = RangeOf(mode.value);
    if (entry.value < range.lower || entry.value > range.upper) {
        *why = std::string("mode ") + mode.name + " takes a set point from " + RangeText(range);
        return false;
    }
    // Counted on the text: 149.999999999999999999 would go out as 150.00000.
    if (entry.decimals > mode.setPointDecimals) {
        *why =
            std::string("mode ") + mode.name + " takes at most " + std::to_string(mode.setPointDecimals) + " decimals";
        return false;
    }
    // The link carries a set point as a 32-bit float, which near the top of the wider
    // ranges cannot hold every fifth decimal: what goes out must be what was typed.
    const std::string typed = FixedText(entry.value, mode.setPointDecimals);
    const std::string sent = FixedText(static_cast<double>(static_cast<float>(entry.value)), mode.setPointDecimals);
    if (sent != typed) {
        *why = std::string("mode ") + mode.name + " cannot send " + typed + " exactly (it would go out as " + sent +
               "); give fewer decimals";
        return false;
    }
    return true;
}

} // namespace molvex::monitor
