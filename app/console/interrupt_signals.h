#pragma once
// The system's requests to stop during a run (an interrupt, a termination, a closed
// terminal; which signals those are is each system's own): the first raises a cancel
// token so that the run stops between exchanges and disconnects; a second ends the
// program at once.

#include "serial/cancel_token.h"

namespace molvex::console {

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

} // namespace molvex::console
