#include "app/monitor_window/column_reduction.h"

#include <algorithm>
#include <cmath>

namespace molvex::monitor {

ReducedCurve ReduceToColumns(std::span<const SessionSample> samples, Reading reading, const TimeRange& range,
                             int width)
{
    return ReduceToColumns(samples, std::span<const Reading>(&reading, 1), range, width).front();
}

std::vector<ReducedCurve> ReduceToColumns(std::span<const SessionSample> samples, std::span<const Reading> readings,
                                          const TimeRange& range, int width)
{
    std::vector<ReducedCurve> curves(readings.size());
    if (width <= 0 || range.Width() <= 0.0) {
        return curves;
    }
    const double pixelsPerS = width / range.Width();
    std::vector<char> joined(readings.size(), 0);  // the previous sample gave the reading
    for (const SessionSample& sample : samples) {
        const double t = sample.elapsedMs / 1000.0;
        const int x = std::clamp(static_cast<int>(std::floor((t - range.from) * pixelsPerS)), 0, width - 1);
        for (std::size_t r = 0; r < readings.size(); ++r) {
            const auto i = static_cast<std::size_t>(readings[r]);
            if (!sample.cycle.given[i]) {
                joined[r] = 0;
                continue;
            }
            const float value = sample.cycle.values[i];
            ReducedCurve& curve = curves[r];
            if (curve.columns.empty() || curve.columns.back().x != x) {
                curve.columns.push_back({x, value, value, value, value, joined[r] != 0});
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
            joined[r] = 1;
        }
    }
    return curves;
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
