#include "app/monitor_window/time_view.h"

#include <algorithm>

namespace molvex::monitor {

TimeRange TimeView::Following(double newestS, double spanS)
{
    newestS = std::max(newestS, 0.0);
    if (newestS <= spanS) {
        return {0.0, std::max(newestS, std::min(kShortestViewS, spanS))};
    }
    return {newestS - spanS, newestS};
}

TimeRange TimeView::Range(double newestS, double spanS) const
{
    return paused_ ? frozen_ : Following(newestS, spanS);
}

void TimeView::Pause(double newestS, double spanS)
{
    if (!paused_) {
        frozen_ = Following(newestS, spanS);
        paused_ = true;
    }
}

void TimeView::Zoom(double factor, double anchorS, double newestS, double spanS)
{
    if (!paused_ || factor <= 0.0) {
        return;
    }
    const double width = frozen_.Width();
    const double widest = std::max({spanS, newestS, kShortestViewS});
    const double newWidth = std::clamp(width * factor, kNarrowestZoomS, widest);
    const double share = width > 0.0 ? std::clamp((anchorS - frozen_.from) / width, 0.0, 1.0) : 1.0;
    frozen_.from = anchorS - share * newWidth;
    frozen_.to = frozen_.from + newWidth;
    Clamp(newestS, spanS);
}

void TimeView::Pan(double deltaS, double newestS, double spanS)
{
    if (!paused_) {
        return;
    }
    frozen_.from += deltaS;
    frozen_.to += deltaS;
    Clamp(newestS, spanS);
}

void TimeView::Clamp(double newestS, double spanS)
{
    // Neither before the session began nor past its newest sample (or the first view).
    const double width = frozen_.Width();
    const double latest = std::max(newestS, Following(newestS, spanS).to);
    if (frozen_.to > latest) {
        frozen_ = {latest - width, latest};
    }
    if (frozen_.from < 0.0) {
        frozen_ = {0.0, width};
    }
}

} // namespace molvex::monitor
