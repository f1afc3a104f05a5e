#pragma once
// k410-monitor as a function of its command line, its two output streams and a stop
// request that the signal handler (or a test) raises.

#include <ostream>

#include "serial/cancel_token.h"

namespace molvex::monitor {

// Runs k410-monitor on the platform in force; returns the exit status.
int RunMonitor(int argc, char* argv[], std::ostream& out, std::ostream& err, const CancelToken& stop);

} // namespace molvex::monitor
