#include "app/monitor_window/column_reduction.h"

#include <algorithm>
#include <cmath>

namespace molvex::monitor {

ReducedCurve ReduceToColumns(std::span<const SessionSample> samples, Reading reading, const TimeRange& range,
                             int width)
{
    ReducedCurve curve;
    if (width <= 0 || range.Width() <= 0.0) {
        return curve;
    }
    const auto i = static_cast<std::size_t>(reading);
    const double pixelsPerS = width / range.Width();
    bool joined = false;  // the previous sample gave this reading
    for (const SessionSample& sample : samples) {
        if (!sample.cycle.given[i]) {
            joined = false;
            continue;
        }
        const float value = sample.cycle.values[i];
        const double t = sample.elapsedMs / 1000.0;
        const int x = std::clamp(static_cast<int>(std::floor((t - range.from) * pixelsPerS)), 0, width - 1);
        if (curve.columns.empty() || curve.columns.back().x != x) {
            curve.columns.push_back({x, value, value, value, value, joined});
            curve.low = curve.columns.size() == 1 ? value : std::min(curve.low, value);
            curve.high = curve.columns.size() == 1 ? value : std::max(curve.high, value);
        } else {
            PixelColumn& column = curve.columns.back();
            // A gap inside one column still shows, as the column's own value range.
            column.low = std::min(column.low, value);
            column.high = std::max(column.high, value);
            column.last = value;
            curve.low = std::min(curve.low, value);
            curve.high = std::max(curve.high, value);
        }
        joined = true;
    }
    return curve;
}

std::span<const SessionSample> SamplesWithin(const std::vector<SessionSample>& samples, double fromS, double toS)
{
    const auto before = [](const SessionSample& s, double t) { return s.elapsedMs / 1000.0 < t; };
    const auto after = [](double t, const SessionSample& s) { return t < s.elapsedMs / 1000.0; };
    const auto begin = std::lower_bound(samples.begin(), samples.end(), fromS, before);
    const auto end = std::upper_bound(begin, samples.end(), toS, after);
    return {begin, end};
}

} // namespace molvex::monitor
