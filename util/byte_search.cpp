/*
 * Searches by comparing the whole pattern at each start in turn, after settling the lengths that
 * need no search.
 */
#include "util/byte_search.h"

#include <cstring>

namespace molvex::util {

std::optional<std::int32_t> FindBytes(const void* data, const void* pattern, std::int32_t dataLength,
                                      std::int32_t patternLength)
{
    if (dataLength < 0 || patternLength < 0 || patternLength > dataLength) {
        return std::nullopt;
    }
    if (patternLength == 0) {
        return 0;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    const auto count = static_cast<std::size_t>(patternLength);
    // With 5 bytes and a pattern of 2, starts 0 to 3 are tried, so memcmp stays inside the data.
    for (std::int32_t i = 0; i <= dataLength - patternLength; ++i) {
        if (std::memcmp(bytes + i, pattern, count) == 0) {
            return i;
        }
    }
    return std::nullopt;
}

} // namespace molvex::util
