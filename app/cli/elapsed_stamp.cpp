/*
 * Formats a millisecond count as seconds with three decimals.
 */
#include "app/cli/elapsed_stamp.h"

#include <cstdio>

namespace molvex::cli {

std::string ElapsedStamp(std::uint32_t milliseconds)
{
    char stamp[32];
    // Zero-padding keeps 1005 ms as 1.005, not 1.5.
    std::snprintf(stamp, sizeof stamp, "[%4u.%03u s]", milliseconds / 1000U, milliseconds % 1000U);
    return stamp;
}

} // namespace molvex::cli
