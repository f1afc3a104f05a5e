#pragma once
// What a set point may be, one set of rules for k410-monitor's --setpoint and the monitor
// window's field: a plain decimal number, within its mode's range, and with no more
// decimals than the mode's command sends (more could never be confirmed).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "instrument/tec_commands.h"

namespace molvex::monitor {

struct SetPointRange {
    std::int32_t mode;
    double lower;
    double upper;
};
inline constexpr std::array<SetPointRange, 3> kSetPointRanges{{
    {1, -40.0, 150.0},  // T, degrees Celsius
    {2, 0.0, 500.0},    // R, kilohm
    {3, -5.0, 5.0},     // ITE, ampere
}};
const SetPointRange& RangeOf(std::int32_t mode);
// "-40 to 150"
std::string RangeText(const SetPointRange& range);

// The text as a set point of no particular mode: one decimal number, blanks around it
// allowed, "." as the decimal point, finite and within a 32-bit float. Hexadecimal forms
// and numbers too small to be told from 0 ("1e-400") are refused. nullopt with the
// reason in `why` ("give a number such as 25.1").
std::optional<double> SetPointFromText(std::string_view text, std::string* why);

// Whether `value` suits `mode`: within its range, and no more decimals than it sends.
// False with the reason in `why` ("mode T takes at most 5 decimals").
bool SetPointSuitsMode(double value, const ModeInfo& mode, std::string* why);

} // namespace molvex::monitor
