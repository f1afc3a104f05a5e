/*
 * Polls a lock by calling the caller's attempt in a loop. Taken or failed ends it at once; busy
 * leads to the stop check, then the deadline check, then a short sleep. The attempt comes before
 * the clock is compared, so a deadline already past still gets one try.
 */
#include "util/lock_wait.h"

#include <algorithm>
#include <thread>

namespace molvex::util {

namespace {
// Short enough that a stop is seen at once, long enough not to spin.
constexpr auto kLookAgain = std::chrono::milliseconds(10);
} // namespace

bool WaitForLock(const std::string& path, const LockWait& wait, const std::function<LockTry(std::string*)>& attempt,
                 std::string* error)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        switch (attempt(error)) {
        case LockTry::Taken:
            if (wait.heldByOther != nullptr) {
                *wait.heldByOther = false;
            }
            return true;
        case LockTry::Failed:
            return false;
        case LockTry::Busy:
            break;
        }
        // Written ahead of both busy exits, so a stop and a timeout each leave it true.
        if (wait.heldByOther != nullptr) {
            *wait.heldByOther = true;
        }
        if (wait.stopped && wait.stopped()) {
            *error = "the wait for the lock on " + path + " was stopped";
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= wait.until) {
            // Tenths are cut, not rounded: 1250 ms reads as 1.2 s.
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
            *error = path + " is locked by another program" +
                     (waited < 100 ? std::string()
                                   : " (waited " + std::to_string(waited / 1000) + "." +
                                         std::to_string(waited % 1000 / 100) + " s)");
            return false;
        }
        // With 4 ms left it asks for 4, not 10, and one more attempt follows the sleep.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kLookAgain, wait.until - now));
    }
}

} // namespace molvex::util
