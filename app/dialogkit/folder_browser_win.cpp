#include "app/dialogkit/folder_browser_win.h"

#include <objbase.h>
#include <shlobj.h>

namespace molvex::dialogkit {

bool BrowseForFolder(HWND owner, const std::string& title, std::string& path)
{
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    char displayName[MAX_PATH] = {};
    BROWSEINFOA info{};
    info.hwndOwner = owner;
    info.pidlRoot = nullptr;
    info.pszDisplayName = displayName;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS | BIF_NEWDIALOGSTYLE;
    bool chosen = false;
    if (LPITEMIDLIST list = SHBrowseForFolderA(&info); list != nullptr) {
        char folder[MAX_PATH] = {};
        if (SHGetPathFromIDListA(list, folder)) {
            path = folder;
            chosen = true;
        }
        CoTaskMemFree(list);
    }
    // Each successful initialisation, S_FALSE included, is matched by one uninitialisation.
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    return chosen;
}

} // namespace molvex::dialogkit
