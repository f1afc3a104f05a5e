#pragma once
// A request to stop, raised from anywhere (a signal handler included) and looked at
// by long runs of exchanges between one exchange and the next.

#include <atomic>

namespace molvex {

class CancelToken {
public:
    // Safe to call from a signal handler.
    void Raise() noexcept { raised_.store(true, std::memory_order_relaxed); }
    bool Raised() const noexcept { return raised_.load(std::memory_order_relaxed); }
    void Clear() noexcept { raised_.store(false, std::memory_order_relaxed); }

private:
    static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler must be able to raise the token");
    std::atomic<bool> raised_{false};
};

} // namespace molvex
