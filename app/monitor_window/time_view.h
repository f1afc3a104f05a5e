#pragma once
// The stretch of time the plot shows. Following, it covers the session so far (at least
// a few seconds) until the span is full, then the last span with the newest sample at the
// right edge. Paused, it stays where it was while samples keep coming, and the user may
// zoom and pan it over everything the session holds.

namespace molvex::monitor {

inline constexpr double kShortestViewS = 10.0; // a fresh session's time axis
inline constexpr double kNarrowestZoomS = 1.0;

struct TimeRange {
    double from = 0.0; // seconds since the session connected
    double to = kShortestViewS;
    double Width() const { return to - from; }
    bool operator==(const TimeRange&) const = default;
};

class TimeView {
public:
    // The range while following, for the newest sample's time and the plot's span.
    static TimeRange Following(double newestS, double spanS);

    // Where the view is now: the frozen range when paused, else the following one.
    TimeRange Range(double newestS, double spanS) const;
    bool Paused() const { return paused_; }

    // Freezes the view where it is now.
    void Pause(double newestS, double spanS);
    // Back to the live edge.
    void Follow() { paused_ = false; }

    // Paused only: zooms by `factor` (below 1 narrows) keeping the time `anchorS` where it
    // is on the axis, and pans by `deltaS`. The view stays within the session's samples
    // and between kNarrowestZoomS and the whole session (or the span, were that wider).
    void Zoom(double factor, double anchorS, double newestS, double spanS);
    void Pan(double deltaS, double newestS, double spanS);

private:
    void Clamp(double newestS, double spanS);

    bool paused_ = false;
    TimeRange frozen_;
};

} // namespace molvex::monitor
