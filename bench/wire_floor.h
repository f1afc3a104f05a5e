#pragma once
// The floor of a factory run against a simulated unit paced at its line rate: what no
// run can beat, the procedure's own waits (the pause after the service command, and the
// pre-flight drain's listen for stray lines, which with none waiting ends only by its
// time-out) plus the wire time of every byte both ways. A few bytes go out while the
// tool is waiting anyway, so the floor is a little high rather than low.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/k410_simulator.h"
#include "sim/unit.h"

namespace molvex::bench {

inline constexpr double kBitsPerByte = 10.0;
inline constexpr double kServicePauseMs = 2000.0; // equipment answers ready at once: no further pauses
inline constexpr double kDrainListenMs = 100.0;

// Bytes the unit sent back: the simulator keeps no count, so its received texts are
// run again through a fresh unit of the same start state, whose replies are exactly
// what went out (each reply line ends in CR LF).
inline std::size_t ReplyBytes(const std::vector<std::string>& received, const k410sim::SimOptions& options)
{
    k410sim::Unit unit;
    std::size_t bytes = 0;
    for (const std::string& text : received) {
        for (const std::string& line : unit.Execute(text, options).lines) {
            bytes += line.size() + 2;
        }
    }
    return bytes;
}

inline double FloorMs(std::size_t sentBytes, std::size_t receivedBytes, std::uint32_t baud)
{
    const double byteMs = kBitsPerByte * 1000.0 / baud;
    return kServicePauseMs + kDrainListenMs + static_cast<double>(sentBytes + receivedBytes) * byteMs;
}

} // namespace molvex::bench
