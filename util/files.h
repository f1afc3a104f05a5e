#pragma once
// Files and the program's own folder.

#include <string>

namespace molvex::util {

// True when `path` names an existing file this process can open for reading; a folder
// is not a file.
bool FileExists(const std::string& path);

// The folder of the running executable, without the last separator; the path whole when
// it holds none; empty when the system does not say.
std::string GetModuleFolder();

} // namespace molvex::util
