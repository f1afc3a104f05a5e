#pragma once
// Asking the person for a folder through the shell's folder dialog.

#include <windows.h>

#include <string>

namespace molvex::dialogkit {

// Shows the folder dialog over `owner` (may be null) with `title`. True, with the chosen
// folder's path in `path`, when one was chosen whose path the file system knows;
// otherwise false and `path` unchanged.
bool BrowseForFolder(HWND owner, const std::string& title, std::string& path);

} // namespace molvex::dialogkit
