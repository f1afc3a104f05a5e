#pragma once
// Asking the person for a folder.

#include <string>

class QWidget;

namespace molvex::dialogkit {

// Shows the folder dialog over `owner` (may be null) with `title`. True, with the chosen
// folder's path in `path`, when one was chosen; otherwise false and `path` unchanged.
bool BrowseForFolder(QWidget* owner, const std::string& title, std::string& path);

} // namespace molvex::dialogkit
