#pragma once
// One cycle of the polling worker as the monitor window took it.

#include <cstdint>

#include "instrument/tec_instrument.h"

namespace molvex::monitor {

struct SessionSample {
    std::uint32_t elapsedMs = 0; // since the session connected
    CTecInstrument::CycleReadings cycle;
};

} // namespace molvex::monitor
