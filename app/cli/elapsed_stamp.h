#pragma once
// The time stamp before each progress line of a run: "[   1.234 s]", the seconds since
// the run began right-aligned in four digits and widening past them.

#include <cstdint>
#include <string>

namespace molvex::cli {

std::string ElapsedStamp(std::uint32_t milliseconds);

} // namespace molvex::cli
