/*
 * Rounds measured against the floor, saturating at the 32-bit limits, and counts the decimals
 * written in a number's text.
 */
#include "util/number_rounding.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace molvex::util {

std::int32_t RoundHalfUp(double x)
{
    // NaN compares false with both limits and would otherwise reach the undefined cast.
    if (std::isnan(x)) {
        return 0;
    }
    const double f = std::floor(x);
    // Halves go towards positive infinity: 2.5 gives 3, and -2.5 has floor -3, so it gives -2.
    const double rounded = x - f >= 0.5 ? f + 1.0 : f;
    // Converting a double outside the integer's range is undefined; saturate instead.
    constexpr double kMin = std::numeric_limits<std::int32_t>::min();
    constexpr double kMax = std::numeric_limits<std::int32_t>::max();
    if (rounded <= kMin) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (rounded >= kMax) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(rounded);
}

std::int32_t CountDecimalPlaces(const char* text)
{
    const char* point = std::strchr(text, '.');
    if (point == nullptr) {
        return 0;
    }
    std::int32_t count = 0;
    // Stops at the first non-digit: "1.250 V" counts 3.
    for (const char* p = point + 1; *p >= '0' && *p <= '9'; ++p) {
        ++count;
    }
    return count;
}

} // namespace molvex::util
