#pragma once
// k410-monitor as a function of its command line, its two output streams and a stop
// flag that the signal handler (or a test) raises.

#include <atomic>
#include <ostream>

namespace molvex::cli {

// Runs k410-monitor on the platform in force; returns the exit status.
int RunMonitor(int argc, char* argv[], std::ostream& out, std::ostream& err, const std::atomic<bool>& stop);

} // namespace molvex::cli
