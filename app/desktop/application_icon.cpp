#include "app/desktop/application_icon.h"

// Outside any namespace: the resource initialiser is a global function. A static
// library's resources register only when asked to, and once is enough.
static void InitDesktopResources()
{
    [[maybe_unused]] static const bool registered = [] {
        Q_INIT_RESOURCE(molvex_desktop);
        return true;
    }();
}

namespace molvex::desktop {

QIcon ApplicationIcon()
{
    InitDesktopResources();
    QIcon icon;
    for (const int size : {16, 32, 48}) {
        icon.addFile(QStringLiteral(":/icons/molvex-settings-update-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

} // namespace molvex::desktop
