#include <iostream>

#include "app/console/command_line.h"
#include "app/console/guarded_output.h"
#include "app/console/interrupt_signals.h"
#include "app/monitor/k410_monitor.h"
#include "app/monitor/monitor_options.h"

int main(int argc, char* argv[])
{
    // Ctrl+C, SIGTERM and SIGHUP end the monitoring loop; the summary is still printed
    // and the unit released with LOCAL. A second signal ends the program at once.
    // A closed pipe is a failed write, never the end: the unit still gets LOCAL.
    const molvex::console::GuardedOutput output(std::cout, std::cerr, molvex::monitor::kMonitorName);
    molvex::CancelToken stop;
    const molvex::console::ScopedInterruptSignals signals(stop);
    molvex::console::CommandLine arguments(argc, argv);
    return molvex::monitor::RunMonitor(arguments.Count(), arguments.Values(), std::cout, std::cerr, stop,
                                       [&signals] { return signals.Received(); });
}
