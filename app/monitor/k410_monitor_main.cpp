#include <iostream>

#include "app/cli/command_line.h"
#include "app/cli/guarded_output.h"
#include "app/cli/interrupt_signals.h"
#include "app/monitor/k410_monitor.h"
#include "app/monitor/monitor_options.h"

int main(int argc, char* argv[])
{
    // Ctrl+C, SIGTERM and SIGHUP end the monitoring loop; the summary is still printed
    // and the unit released with LOCAL. A second signal ends the program at once.
    // A closed pipe is a failed write, never the end: the unit still gets LOCAL.
    const molvex::cli::GuardedOutput output(std::cout, std::cerr, molvex::monitor::kMonitorName);
    molvex::CancelToken stop;
    const molvex::cli::ScopedInterruptSignals signals(stop);
    molvex::cli::CommandLine arguments(argc, argv);
    return molvex::monitor::RunMonitor(arguments.Count(), arguments.Values(), std::cout, std::cerr, stop,
                                       [&signals] { return signals.Received(); });
}
