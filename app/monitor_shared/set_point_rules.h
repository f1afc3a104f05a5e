#pragma once
// What a set point may be, one set of rules for k410-monitor's --setpoint and the monitor
// window's field: a plain decimal number, within its mode's range, and with no more
// decimals than the mode's command sends (more could never be confirmed, and a text
// that rounds would send another number than the one typed).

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
    {1, -40.0, 150.0}, // T, degrees Celsius
    {2, 0.0, 500.0},   // R, kilohm
    {3, -5.0, 5.0},    // ITE, ampere
}};
const SetPointRange& RangeOf(std::int32_t mode);
// "-40 to 150"
std::string RangeText(const SetPointRange& range);

// A set point as the operator wrote it: its value, and the decimals the text gives it.
struct SetPointEntry {
    double value = 0.0; // -0 is 0: the unit is sent "0.00000"
    int decimals = 0;   // the digits after the point, as typed
};

// The text as a set point of no particular mode: a plain decimal number (digits with
// at most one "." and an optional leading "-"; no exponent, no "+", no hexadecimal),
// blanks around it allowed. nullopt with the reason in `why` ("give a number such as
// 25.1").
std::optional<SetPointEntry> SetPointFromText(std::string_view text, std::string* why);

// Whether `entry` suits `mode`: within its range, typed with no more decimals than the
// mode sends (whatever its value rounds to), and sent as typed by the 32-bit set point
// the link carries. False with the reason in `why` ("mode T
// takes at most 5 decimals").
bool SetPointSuitsMode(const SetPointEntry& entry, const ModeInfo& mode, std::string* why);

} // namespace molvex::monitor
