#include "app/cli/interrupt_signals.h"

#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <thread>

#include "app/cli/exit_status.h"
#include "util/end_hold.h"

namespace molvex::cli {
namespace {

constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGHUP};

static_assert(std::atomic<CancelToken*>::is_always_lock_free);
static_assert(std::atomic<std::int64_t>::is_always_lock_free);
std::atomic<CancelToken*> g_token{nullptr};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> g_received{0};
std::atomic<std::int64_t> g_firstAtMs{0};
std::atomic<int> g_hurried{0};      // the signal that asked to end at once
std::atomic<bool> g_leaving{false}; // the scope ends: the watcher goes
sem_t g_wake;
std::array<struct sigaction, kSignals.size()> g_previous{};

std::int64_t NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Only async-signal-safe steps: the monotonic clock, lock-free atomics and sem_post.
extern "C" void OnSignal(int number)
{
    const int savedErrno = errno;
    // The time first: a handler running at once on another thread then finds it.
    const std::int64_t now = NowMs();
    std::int64_t unset = 0;
    g_firstAtMs.compare_exchange_strong(unset, now);
    int none = 0;
    if (g_received.compare_exchange_strong(none, number)) {
        if (CancelToken* token = g_token.load()) {
            token->Raise();
        }
    } else if (now - g_firstAtMs.load() >= kSameStopMs) {
        int notYet = 0;
        if (g_hurried.compare_exchange_strong(notYet, number)) {
            sem_post(&g_wake);
        }
    }
    // Within kSameStopMs of the first it is the same stop (one signal delivered twice,
    // as `timeout` does to its child and its group): nothing more to do.
    errno = savedErrno;
}

// Ends the program once a second request came, as soon as no run's log line waits.
void WatchForHurry()
{
    while (sem_wait(&g_wake) != 0 && errno == EINTR) {
    }
    if (g_leaving.load()) {
        return;
    }
    for (int waited = 0; waited < kHurriedEndGraceMs && util::EndHold::Any(); waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    _exit(ExitStatusForSignal(g_hurried.load()));
}

std::thread g_watcher;

} // namespace

ScopedInterruptSignals::ScopedInterruptSignals(CancelToken& token)
{
    g_received = 0;
    g_firstAtMs = 0;
    g_hurried = 0;
    g_leaving = false;
    sem_init(&g_wake, 0, 0);
    g_watcher = std::thread(WatchForHurry);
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
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        sigaction(kSignals[i], &g_previous[i], nullptr);
    }
    g_token.store(nullptr);
    g_leaving = true;
    sem_post(&g_wake);
    g_watcher.join();
    sem_destroy(&g_wake);
}

int ScopedInterruptSignals::Received() const
{
    return g_received.load();
}

} // namespace molvex::cli
