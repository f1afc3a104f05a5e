#pragma once
// The first place a byte pattern occurs in a block of data.

#include <cstdint>
#include <optional>

namespace molvex::util {

// Position of the first full match of `pattern` in `data`, or nullopt. An empty pattern
// matches at 0; a pattern longer than the data, or a negative length, matches nowhere.
std::optional<std::int32_t> FindBytes(const void* data, const void* pattern, std::int32_t dataLength,
                                      std::int32_t patternLength);

} // namespace molvex::util
