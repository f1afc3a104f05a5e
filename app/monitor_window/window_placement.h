#pragma once
// Where the monitor window was last, kept in its settings file as "Geometry=x,y,w,h" in a
// section of its own, apart from the polling settings.

#include <QRect>

#include <optional>
#include <string>
#include <vector>

namespace molvex::monitor {

// The frame `text` ("x,y,w,h") holds; nothing when it is empty, malformed or not a size a
// window can have.
std::optional<QRect> ParsePlacement(const std::string& text);
std::string PlacementText(const QRect& frame);
// The frame stored in the settings file at `path`, read with the other settings.
std::optional<QRect> LoadPlacement(const std::string& path);

// `stored` when it is at least `least` and a good part of it lies on one of `screens`,
// moved and shrunk onto that screen; else nothing (the window opens at its own size).
std::optional<QRect> FittedPlacement(const QRect& stored, const QSize& least, const std::vector<QRect>& screens);

} // namespace molvex::monitor
