#pragma once
// The monitor's CSV form of the worker's cycles, for k410-monitor --csv and the
// monitor window's export alike: a "time_s,..." header, then one line a cycle with the
// elapsed seconds and each chosen reading in the decimals the unit used for it, empty
// where the unit did not give it.

#include <cstdint>
#include <string>
#include <vector>

#include "instrument/tec_instrument.h"

namespace molvex::monitor {

// Milliseconds as seconds with three decimals: 1234 -> "1.234".
std::string ElapsedSecondsText(std::uint32_t ms);

// "time_s,ite,r,t,v" for the given readings, without a line end.
std::string MonitorCsvHeader(const std::vector<Reading>& readings);

// One cycle's line, without a line end; `elapsedMs` since the run began.
std::string MonitorCsvLine(std::uint32_t elapsedMs, const CTecInstrument::CycleReadings& cycle,
                           const std::vector<Reading>& readings);

} // namespace molvex::monitor
