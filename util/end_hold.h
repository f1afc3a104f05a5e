#pragma once
// What a program ending in haste waits a moment for: a second stop request ends it at
// once, but a run's station log line that is still to be written may be written first.
// Counted for the whole process; any thread may hold one, and any thread may look.

#include <atomic>

namespace molvex::util {

class EndHold {
public:
    EndHold() { count_.fetch_add(1); }
    ~EndHold() { Release(); }
    EndHold(const EndHold&) = delete;
    EndHold& operator=(const EndHold&) = delete;

    // What it held for is done; a later call does nothing.
    void Release()
    {
        if (held_) {
            held_ = false;
            count_.fetch_sub(1);
        }
    }

    // True while any hold is on.
    static bool Any() { return count_.load() > 0; }

private:
    static_assert(std::atomic<int>::is_always_lock_free);
    static inline std::atomic<int> count_{0};
    bool held_ = true;
};

} // namespace molvex::util
