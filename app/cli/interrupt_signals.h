#pragma once
// The system's requests to stop during a run (an interrupt, a termination, a closed
// terminal; which signals those are is each system's own): the first raises a cancel
// token so that the run stops between exchanges and disconnects. Requests within
// kSameStopMs of the first are the same stop (one signal delivered twice: `timeout`
// sends its signal to the program and to its group). A request after that ends the
// program at once, once a run's log line still to be written (util::EndHold) is
// written, or after kHurriedEndGraceMs.

#include "util/cancel_token.h"

namespace molvex::cli {

inline constexpr int kSameStopMs = 1000;
inline constexpr int kHurriedEndGraceMs = 2500;

class ScopedInterruptSignals {
public:
    // Installs the handlers for the scope and puts the previous ones back after it.
    explicit ScopedInterruptSignals(CancelToken& token);
    ~ScopedInterruptSignals();
    ScopedInterruptSignals(const ScopedInterruptSignals&) = delete;
    ScopedInterruptSignals& operator=(const ScopedInterruptSignals&) = delete;

    // The number of the first signal received in the scope; 0 when none came.
    int Received() const;
};

} // namespace molvex::cli
