#include "app/monitor_window/window_placement.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "app/monitor_window/monitor_settings.h"

namespace molvex::monitor {
namespace {

constexpr int kLargestSide = 100000;

} // namespace

std::optional<QRect> ParsePlacement(const std::string& text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    int numbers[4] = {};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 4; ++i) {
        const auto [next, error] = std::from_chars(at, end, numbers[i]);
        if (error != std::errc{} || (i < 3 ? next == end || *next != ',' : next != end)) {
            return std::nullopt;
        }
        at = next + 1;
    }
    if (numbers[2] <= 0 || numbers[3] <= 0 || numbers[2] > kLargestSide || numbers[3] > kLargestSide ||
        std::abs(numbers[0]) > kLargestSide || std::abs(numbers[1]) > kLargestSide) {
        return std::nullopt;
    }
    return QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
}

std::string PlacementText(const QRect& frame)
{
    return std::to_string(frame.x()) + "," + std::to_string(frame.y()) + "," + std::to_string(frame.width()) + "," +
           std::to_string(frame.height());
}

std::optional<QRect> LoadPlacement(const std::string& path)
{
    return ParsePlacement(LoadSettings(path).placement);
}

std::optional<QRect> FittedPlacement(const QRect& stored, const QSize& least, const std::vector<QRect>& screens)
{
    if (stored.width() < least.width() || stored.height() < least.height()) {
        return std::nullopt;
    }
    // The screen it is most on, if it is well on it: a quarter of what could show there.
    const auto area = [](const QRect& r) { return static_cast<long long>(r.width()) * r.height(); };
    const QRect* best = nullptr;
    for (const QRect& screen : screens) {
        if (best == nullptr || area(screen.intersected(stored)) > area(best->intersected(stored))) {
            best = &screen;
        }
    }
    if (best != nullptr && area(best->intersected(stored)) * 4 >= std::min(area(stored), area(*best))) {
        const QRect& screen = *best;
        QRect fitted(stored.topLeft(), stored.size().boundedTo(screen.size()));
        fitted.moveLeft(std::clamp(fitted.left(), screen.left(), screen.right() - fitted.width() + 1));
        fitted.moveTop(std::clamp(fitted.top(), screen.top(), screen.bottom() - fitted.height() + 1));
        return fitted;
    }
    return std::nullopt;
}

} // namespace molvex::monitor
