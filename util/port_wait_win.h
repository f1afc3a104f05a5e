#pragma once
// The wait for a port's input that the Windows platform's WaitReadable blocks in. The
// serial layer, which holds the table of open ports, installs its own when it opens one;
// until then a wait is a plain sleep, as it is on a handle that is not open.

#include <cstdint>

#include "util/port_handle.h"

namespace molvex {

// Waits up to `ms` for input on `port`; true when something woke it.
using PortInputWait = bool (*)(PortHandle port, std::uint32_t ms);

// Installs `wait` for every later WaitReadable of the system platform.
void InstallPortInputWait(PortInputWait wait);

} // namespace molvex
