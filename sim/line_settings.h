#pragma once
// Baud rates as numbers and as termios speed codes.

#include <cstdint>
#include <optional>
#include <termios.h>

namespace k410sim {

// The speed code for `baud`, when termios has one.
std::optional<speed_t> SpeedCode(std::uint32_t baud);
// The rate a speed code stands for; 0 for an unknown code.
std::uint32_t BaudOf(speed_t code);

// True when a terminal set up as `t` carries 8N1 frames at `baud`.
bool LineMatches(const termios& t, std::uint32_t baud);

} // namespace k410sim
