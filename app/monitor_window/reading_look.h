#pragma once
// How each reading looks in the monitor window: its unit and its colour, the same in the
// figures and on its strip of the plot.

#include <array>
#include <cstddef>

#include "instrument/tec_commands.h"

namespace molvex::monitor {

struct ReadingLook {
    Reading reading;
    const char* unit;
    const char* colour;
};
inline constexpr std::array<ReadingLook, 4> kReadingLooks{{
    {Reading::Ite, "A", "#c62828"},
    {Reading::R, "k\u03a9", "#2e7d32"},
    {Reading::T, "\u00b0C", "#1565c0"},
    {Reading::V, "V", "#6a1b9a"},
}};

inline const ReadingLook& LookOf(Reading reading)
{
    return kReadingLooks[static_cast<std::size_t>(reading)];
}

} // namespace molvex::monitor
