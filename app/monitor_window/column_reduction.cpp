/*
 * Turns a time-ordered run of samples into at most one column per pixel for each reading, then
 * adds the points where the lines cross the edges of the view. SamplesWithin finds the samples
 * inside the range, ReduceToColumns reduces them, and AddEdgeCrossings completes the same curves
 * from the neighbours just outside. That order matters, since AddEdgeCrossings looks at the
 * columns to learn whether low and high already hold a value.
 */
#include "app/monitor_window/column_reduction.h"

#include <algorithm>
#include <cmath>

namespace molvex::monitor {

ReducedCurve ReduceToColumns(std::span<const SessionSample> samples, Reading reading, const TimeRange& range, int width)
{
    // The result has one curve for each reading even when the width or range is empty, so front()
    // has an element to return.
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
    std::vector<char> joined(readings.size(), 0); // the previous sample gave the reading
    for (const SessionSample& sample : samples) {
        const double t = sample.elapsedMs / 1000.0;
        // With 500 pixels over 10 s, a sample 2.53 s after the left edge gives 126.5 and lands in
        // column 126. A sample exactly at the right edge would give 500, so the clamp puts it into
        // column 499.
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
                // Times ascend, so x never falls and a look at the last column is enough to keep
                // one column per x.
                curve.columns.push_back({x, value, value, value, value, joined[r] != 0});
                // The first value replaces the default 0, which would otherwise stretch a curve
                // between 20 and 25 down to 0.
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

namespace {

// The reading's value at `t` on the straight line from `a` to `b`, when both gave it.
std::optional<float> ValueBetween(const SessionSample& a, const SessionSample& b, std::size_t reading, double t)
{
    if (!a.cycle.given[reading] || !b.cycle.given[reading]) {
        return std::nullopt;
    }
    const double ta = a.elapsedMs / 1000.0;
    const double tb = b.elapsedMs / 1000.0;
    const double va = a.cycle.values[reading];
    const double vb = b.cycle.values[reading];
    // From 20.0 at 9 s to 24.0 at 11 s, t = 10 gives share 0.5 and the value 22.0. Two samples
    // with the same time would divide by zero, so they give the later value.
    const double share = tb > ta ? std::clamp((t - ta) / (tb - ta), 0.0, 1.0) : 1.0;
    return static_cast<float>(va + (vb - va) * share);
}

void Widen(ReducedCurve& curve, float value, bool first)
{
    curve.low = first ? value : std::min(curve.low, value);
    curve.high = first ? value : std::max(curve.high, value);
}

} // namespace

void AddEdgeCrossings(const std::vector<SessionSample>& samples, std::size_t first, std::size_t end,
                      std::span<const Reading> readings, const TimeRange& range, std::vector<ReducedCurve>& curves)
{
    // Each crossing needs a sample on both sides of its edge. When the view lies between two
    // samples, first equals end and both edges use the same pair.
    const bool before = first > 0 && first < samples.size();
    const bool after = end > 0 && end < samples.size();
    for (std::size_t r = 0; r < readings.size() && r < curves.size(); ++r) {
        const auto i = static_cast<std::size_t>(readings[r]);
        ReducedCurve& curve = curves[r];
        if (before) {
            curve.enters = ValueBetween(samples[first - 1], samples[first], i, range.from);
        }
        if (after) {
            curve.leaves = ValueBetween(samples[end - 1], samples[end], i, range.to);
        }
        // Without columns the first crossing sets low and high, and the second only widens them.
        bool none = curve.columns.empty();
        for (const std::optional<float>& edge : {curve.enters, curve.leaves}) {
            if (edge) {
                Widen(curve, *edge, none);
                none = false;
            }
        }
    }
}

std::span<const SessionSample> SamplesWithin(const std::vector<SessionSample>& samples, double fromS, double toS)
{
    const auto before = [](const SessionSample& s, double t) { return s.elapsedMs / 1000.0 < t; };
    const auto after = [](double t, const SessionSample& s) { return t < s.elapsedMs / 1000.0; };
    // Both ends are included: times 1, 2, 3, 4 with 2 to 3 give the samples at 2 and 3. The second
    // search starts at begin, so a reversed interval gives an empty span. The span points into
    // `samples` and ends with any change that moves them.
    const auto begin = std::lower_bound(samples.begin(), samples.end(), fromS, before);
    const auto end = std::upper_bound(begin, samples.end(), toS, after);
    return {begin, end};
}

} // namespace molvex::monitor
