#pragma once
// Tick values for an axis: steps of 1, 2 or 5 times a power of ten, and just as many
// decimals as the step needs, so that every label is short and exact.

#include <string>
#include <vector>

namespace molvex::monitor {

struct AxisTicks {
    double step = 1.0;
    int decimals = 0;           // of every label
    std::vector<double> values; // multiples of the step within the range, ascending
};

// The ticks of [low, high] with at most `maxTicks` of them (at least 2 asked).
AxisTicks NiceTicks(double low, double high, int maxTicks);

// A range that holds [low, high] with a margin, widened around a flat curve, so that a
// constant reading sits in the middle of its strip rather than on its edge.
struct ValueRange {
    double low;
    double high;
};
ValueRange PaddedRange(double low, double high);

// The label of a tick: fixed decimals, never "-0".
std::string TickText(double value, int decimals);

} // namespace molvex::monitor
