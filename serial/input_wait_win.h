#pragma once
// The Windows port's wait for input, for the platform's WaitReadable: it blocks in the
// system until a byte arrives instead of sleeping, since a sleep lasts a whole timer
// tick (15.625 ms by default) on Windows.

#include <cstdint>

namespace molvex::tty {

// Waits up to `ms` for input on the port `fd`: returns as soon as a byte has arrived
// (kept at the head of the input queue), the line has changed state, or the time has
// run out. True when something woke it; false when it ran out. On a descriptor that is
// not open it sleeps `ms`.
bool WaitForInput(int fd, std::uint32_t ms);

} // namespace molvex::tty
