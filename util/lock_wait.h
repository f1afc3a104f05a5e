#pragma once
// How long a lock another program holds is waited for, and what ends the wait sooner: a
// lock is never waited for past a deadline, nor once a stop is asked for.

#include <chrono>
#include <functional>
#include <string>

namespace molvex::util {

struct LockWait {
    // Past this, the lock is given up; the default (long past) tries it once.
    std::chrono::steady_clock::time_point until{};
    // Asked every few milliseconds while the lock is busy; true ends the wait at once.
    std::function<bool()> stopped;
    // Set when the wait ended with the lock still held by someone else (may be null), so
    // that a caller who only tried can try again later.
    bool* heldByOther = nullptr;
};

// One try at a lock: taken, held by someone else, or failed for another reason.
enum class LockTry { Taken, Busy, Failed };

// Tries `attempt` until the lock is taken, `wait.until` has passed or `wait.stopped`
// says so; false with why (the lock on `path` busy, the wait stopped, or what
// `attempt` wrote when it failed) in `error`.
bool WaitForLock(const std::string& path, const LockWait& wait, const std::function<LockTry(std::string*)>& attempt,
                 std::string* error);

} // namespace molvex::util
