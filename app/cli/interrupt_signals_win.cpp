#include "app/cli/interrupt_signals.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "app/cli/exit_status.h"
#include "util/end_hold.h"

// Ctrl+C, Ctrl+Break and closing the console window stop a run as SIGINT, SIGBREAK and
// SIGTERM do on Linux: the first raises the cancel token, another within kSameStopMs is
// the same stop, and one after that ends the program.

namespace molvex::cli {
namespace {

static_assert(std::atomic<CancelToken*>::is_always_lock_free);
std::atomic<CancelToken*> g_token{nullptr};
std::atomic<int> g_received{0};
std::atomic<ULONGLONG> g_firstAtMs{0};

// How long a closing console waits for the run to tell the unit LOCAL; the system ends
// the process a few seconds after the close in any case.
constexpr DWORD kCloseGraceMs = 4500;

int SignalOf(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
        return SIGINT;
    case CTRL_BREAK_EVENT:
        return SIGBREAK;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        return SIGTERM;
    default:
        return 0;
    }
}

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    const int number = SignalOf(event);
    if (number == 0) {
        return FALSE;
    }
    // The time first: an event handled at once on another thread then finds it.
    const ULONGLONG now = GetTickCount64();
    ULONGLONG unset = 0;
    g_firstAtMs.compare_exchange_strong(unset, now);
    int none = 0;
    if (!g_received.compare_exchange_strong(none, number)) {
        if (now - g_firstAtMs.load() < static_cast<ULONGLONG>(kSameStopMs)) {
            return TRUE; // the same stop, delivered twice
        }
        // A second request: at once, but a run's log line still to be written first.
        for (int waited = 0; waited < kHurriedEndGraceMs && util::EndHold::Any(); waited += 10) {
            Sleep(10);
        }
        ExitProcess(static_cast<UINT>(ExitStatusForSignal(number)));
    }
    if (CancelToken* token = g_token.load()) {
        token->Raise();
    }
    if (number == SIGTERM) {
        // Returning lets the system end the process at once: give the run its time.
        for (DWORD waited = 0; waited < kCloseGraceMs && g_token.load() != nullptr; waited += 10) {
            Sleep(10);
        }
    }
    return TRUE;
}

} // namespace

ScopedInterruptSignals::ScopedInterruptSignals(CancelToken& token)
{
    g_received = 0;
    g_firstAtMs = 0;
    g_token.store(&token);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

ScopedInterruptSignals::~ScopedInterruptSignals()
{
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    g_token.store(nullptr);
}

int ScopedInterruptSignals::Received() const
{
    return g_received.load();
}

} // namespace molvex::cli
