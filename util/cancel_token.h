#pragma once
// A request to stop, raised from anywhere (a signal handler included) and looked at
// by long runs of exchanges between one exchange and the next.

#include <atomic>

namespace molvex {

// How a waiter asks to be woken when a token is raised: a platform whose waits block
// in one call installs one for the time of its wait. It must stay valid for as long as
// the process runs, since a raise on another thread may still be calling it just after
// the wait has ended.
struct CancelWake {
    void (*wake)(void* context) noexcept;
    void* context;
};

class CancelToken {
public:
    // Safe to call from a signal handler: on a platform whose waiters install nothing,
    // this is two lock-free atomic operations.
    void Raise() noexcept
    {
        raised_.store(true, std::memory_order_seq_cst);
        if (const CancelWake* w = wake_.load(std::memory_order_seq_cst)) {
            w->wake(w->context);
        }
    }
    bool Raised() const noexcept { return raised_.load(std::memory_order_relaxed); }
    void Clear() noexcept { raised_.store(false, std::memory_order_relaxed); }

    // Installs `wake` (nullptr: none) and returns the one it replaces. The waiter looks at
    // Raised() after installing, so that a raise just before is not missed.
    const CancelWake* SetWake(const CancelWake* wake) const noexcept
    {
        return wake_.exchange(wake, std::memory_order_seq_cst);
    }

private:
    static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler must be able to raise the token");
    static_assert(std::atomic<const CancelWake*>::is_always_lock_free);
    std::atomic<bool> raised_{false};
    mutable std::atomic<const CancelWake*> wake_{nullptr};
};

} // namespace molvex
