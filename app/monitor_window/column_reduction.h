#pragma once
// A reading's samples reduced to what one pixel column can show: the lowest and highest
// value in the column, and the first and last, so that a curve costs as many lines as the
// plot is wide however many samples its span holds.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "app/monitor_window/session_sample.h"
#include "app/monitor_window/time_view.h"

namespace molvex::monitor {

struct PixelColumn {
    int x = 0; // 0 .. width - 1
    float low = 0.0F;
    float high = 0.0F;
    float first = 0.0F;
    float last = 0.0F;
    // The reading was given at every sample since the previous column's last value: the
    // curve runs on from it. False after a missing reading, which leaves a gap.
    bool joinsPrevious = false;
};

struct ReducedCurve {
    std::vector<PixelColumn> columns; // ascending x, only columns with a given value
    // Where the line from the sample just before the range crosses its left edge, and the
    // line to the sample just after it its right edge; each only where both ends gave the
    // reading. A view between two samples has no column but both crossings.
    std::optional<float> enters;
    std::optional<float> leaves;
    float low = 0.0F; // over all of them; meaningless when nothing is drawn
    float high = 0.0F;

    bool Drawn() const { return !columns.empty() || (enters && leaves); }
};

// The samples (ascending in time) that fall within `range`, on a plot `width` pixels wide.
ReducedCurve ReduceToColumns(std::span<const SessionSample> samples, Reading reading, const TimeRange& range,
                             int width);
// The same for several readings in one pass over the samples, in the order given.
std::vector<ReducedCurve> ReduceToColumns(std::span<const SessionSample> samples, std::span<const Reading> readings,
                                          const TimeRange& range, int width);

// Adds to `curves` (one for each of `readings`, reduced from samples[first, end), the part
// of `samples` within `range`) where their lines cross the range's edges.
void AddEdgeCrossings(const std::vector<SessionSample>& samples, std::size_t first, std::size_t end,
                      std::span<const Reading> readings, const TimeRange& range, std::vector<ReducedCurve>& curves);

// The samples within [from, to], found by their times.
std::span<const SessionSample> SamplesWithin(const std::vector<SessionSample>& samples, double fromS, double toS);

} // namespace molvex::monitor
