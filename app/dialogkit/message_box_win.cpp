#include "app/dialogkit/message_box_win.h"

#include <vector>

namespace molvex::dialogkit {

void SystemBeep()
{
    ::MessageBeep(MB_OK);
}

void ShowDialogMessage(HWND dialog, const std::string& text)
{
    MessageBoxA(dialog, text.c_str(), ApplicationName().c_str(), MB_OK | MB_ICONEXCLAMATION);
}

std::string ApplicationName()
{
    std::vector<char> path(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) {
            return {};
        }
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    std::string name(path.begin(), path.end());
    const auto slash = name.find_last_of("\\/");
    if (slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    const auto dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    return name;
}

} // namespace molvex::dialogkit
