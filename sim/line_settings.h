#pragma once
// How the simulator checks the line its peer set up.

#include <cstdint>
#include <termios.h>

#include "serial/baud_rates_linux.h"

namespace k410sim {

using molvex::BaudOf;
using molvex::SpeedCode;

// True when a terminal set up as `t` carries 8N1 frames at `baud`.
bool LineMatches(const termios& t, std::uint32_t baud);

} // namespace k410sim
