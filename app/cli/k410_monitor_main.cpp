#include <signal.h>

#include <atomic>
#include <iostream>

#include "app/cli/k410_monitor.h"

namespace {

std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnStopSignal(int /*signal*/)
{
    g_stop.store(true);
}

} // namespace

int main(int argc, char* argv[])
{
    // Ctrl+C and SIGTERM end the monitoring loop; the summary is still printed and the
    // unit released with LOCAL.
    struct sigaction action{};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return molvex::cli::RunMonitor(argc, argv, std::cout, std::cerr, g_stop);
}
