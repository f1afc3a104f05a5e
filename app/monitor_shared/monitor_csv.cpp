/*
 * Builds the header and data lines from the same list of readings, so columns match as long as
 * callers pass that list unchanged to both.
 */
#include "app/monitor_shared/monitor_csv.h"

#include <cstdio>

namespace molvex::monitor {

std::string ElapsedSecondsText(std::uint32_t ms)
{
    char text[32];
    // The remainder is padded to three digits: 5 ms gives "0.005", not "0.5".
    std::snprintf(text, sizeof text, "%u.%03u", ms / 1000U, ms % 1000U);
    return text;
}

std::string MonitorCsvHeader(const std::vector<Reading>& readings)
{
    std::string line = "time_s";
    for (const Reading r : readings) {
        std::string name = InfoOf(r).name;
        for (char& c : name) {
            // Shifts without a test, so it holds only for names made of capital letters.
            c = static_cast<char>(c - 'A' + 'a');
        }
        line += ',' + name;
    }
    return line;
}

std::string MonitorCsvLine(std::uint32_t elapsedMs, const CTecInstrument::CycleReadings& cycle,
                           const std::vector<Reading>& readings)
{
    std::string line = ElapsedSecondsText(elapsedMs);
    for (const Reading r : readings) {
        const auto i = static_cast<std::size_t>(r);
        // The 0 the worker stores for an answer the unit did not give is no value at all.
        line += ',';
        // The comma is already written, so a missing reading keeps its column: "1.234,,25.1".
        if (cycle.given[i]) {
            line += FixedText(cycle.values[i], cycle.decimals[i]);
        }
    }
    return line;
}

} // namespace molvex::monitor
