#pragma once
// A reading's samples reduced to what one pixel column can show: the lowest and highest
// value in the column, and the first and last, so that a curve costs as many lines as the
// plot is wide however many samples its span holds.

#include <cstddef>
#include <span>
#include <vector>

#include "app/monitor_window/session_sample.h"
#include "app/monitor_window/time_view.h"

namespace molvex::monitor {

struct PixelColumn {
    int x = 0;  // 0 .. width - 1
    float low = 0.0F;
    float high = 0.0F;
    float first = 0.0F;
    float last = 0.0F;
    // The reading was given at every sample since the previous column's last value: the
    // curve runs on from it. False after a missing reading, which leaves a gap.
    bool joinsPrevious = false;
};

struct ReducedCurve {
    std::vector<PixelColumn> columns;  // ascending x, only columns with a given value
    float low = 0.0F;                  // over all of them; meaningless when empty
    float high = 0.0F;
};

// The samples (ascending in time) that fall within `range`, on a plot `width` pixels wide.
ReducedCurve ReduceToColumns(std::span<const SessionSample> samples, Reading reading, const TimeRange& range,
                             int width);
// The same for several readings in one pass over the samples, in the order given.
std::vector<ReducedCurve> ReduceToColumns(std::span<const SessionSample> samples, std::span<const Reading> readings,
                                          const TimeRange& range, int width);

// The samples within [from, to], found by their times.
std::span<const SessionSample> SamplesWithin(const std::vector<SessionSample>& samples, double fromS, double toS);

} // namespace molvex::monitor
