#pragma once
// The Windows port's wait for input, for the platform's WaitReadable: it blocks in the
// system until a byte arrives instead of sleeping, since a sleep lasts a whole timer
// tick (15.625 ms by default) on Windows.

#include <cstdint>

#include "util/port_handle.h"

namespace molvex::tty {

// Waits up to `ms` for input on `port`: returns as soon as a byte has arrived
// (kept at the head of the input queue), the line has changed state, or the time has
// run out. True when something woke it; false when it ran out. On a handle that is not
// open it sleeps `ms`.
bool WaitForInput(PortHandle port, std::uint32_t ms);

} // namespace molvex::tty
