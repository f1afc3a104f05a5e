#pragma once
// The application icon (icon 128) at 16, 32 and 48 pixels, from the tool's resources.

#include <QIcon>

namespace molvex::desktop {

QIcon ApplicationIcon();

} // namespace molvex::desktop
