#pragma once
// Rounding and decimal places of number texts.

#include <cstdint>

namespace molvex::util {

// floor(x) + 1 when the fraction is at least one half, else floor(x): 2.5 -> 3, -2.5 -> -2.
// Values beyond the 32-bit range give the nearest end of it; NaN gives 0.
std::int32_t RoundHalfUp(double x);

// Digits after the first '.', up to the first non-digit: "25.125" -> 3, "1.2.3" -> 1, "25" -> 0.
std::int32_t CountDecimalPlaces(const char* text);

} // namespace molvex::util
