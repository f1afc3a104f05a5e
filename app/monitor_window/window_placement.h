#pragma once
// Where the monitor window was last, kept in its settings file as "Geometry=x,y,w,h" in a
// section of its own, apart from the polling settings.

#include <QRect>

#include <optional>
#include <string>
#include <vector>

namespace molvex::monitor {

// The stored frame; nothing when missing, unreadable or not a size a window can have.
std::optional<QRect> LoadPlacement(const std::string& path);
// False with the reason in `error`.
bool SavePlacement(const QRect& frame, const std::string& path, std::string& error);

// `stored` when it is at least `least` and a good part of it lies on one of `screens`,
// moved and shrunk onto that screen; else nothing (the window opens at its own size).
std::optional<QRect> FittedPlacement(const QRect& stored, const QSize& least, const std::vector<QRect>& screens);

} // namespace molvex::monitor
