/*
 * Routes three signals to the cancel token of the living scope. The handler takes no arguments of
 * its own, so token, first signal and previous handlers are globals, and only one scope may exist
 * at a time.
 */
#include "app/console/interrupt_signals.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>

#include "app/console/exit_status.h"

namespace molvex::console {
namespace {

constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGHUP};

static_assert(std::atomic<CancelToken*>::is_always_lock_free);
std::atomic<CancelToken*> g_token{nullptr};
volatile std::sig_atomic_t g_received = 0;
std::array<struct sigaction, kSignals.size()> g_previous{};

// Only async-signal-safe steps: a lock-free store, and _exit for the second signal.
extern "C" void OnSignal(int number)
{
    // A non-zero number means an earlier signal in this scope already asked for a stop.
    if (g_received != 0) {
        _exit(ExitStatusForSignal(number));
    }
    g_received = number;
    if (CancelToken* token = g_token.load()) {
        token->Raise();
    }
}

} // namespace

ScopedInterruptSignals::ScopedInterruptSignals(CancelToken& token)
{
    // State is set before the handlers go in, so an early signal finds the token.
    g_received = 0;
    g_token.store(&token);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        sigaction(kSignals[i], &action, &g_previous[i]);
    }
}

ScopedInterruptSignals::~ScopedInterruptSignals()
{
    // Handlers go back first; then the token can be forgotten.
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        sigaction(kSignals[i], &g_previous[i], nullptr);
    }
    g_token.store(nullptr);
}

int ScopedInterruptSignals::Received() const
{
    return g_received;
}

} // namespace molvex::console
