#pragma once
// k410-monitor as a function of its command line, its two output streams and a stop
// request that the signal handler (or a test) raises.

#include <functional>
#include <ostream>

#include "util/cancel_token.h"

namespace molvex::monitor {

// Runs k410-monitor on the platform in force; returns the exit status. `stopSignal` names
// the signal behind a raised `stop` (0: none), for the status of a stop before polling.
int RunMonitor(int argc, char* argv[], std::ostream& out, std::ostream& err, const CancelToken& stop,
               const std::function<int()>& stopSignal);

} // namespace molvex::monitor
