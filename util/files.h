#pragma once
// Files and the program's own folder.

#include <string>

namespace molvex::util {

// True when `path` names an existing file this process can open for reading; a folder
// is not a file.
bool FileExists(const std::string& path);

// The folder of the running executable (from /proc/self/exe), without the last '/'; the
// path whole when it holds no '/'; empty when it cannot be read.
std::string GetModuleFolder();

} // namespace molvex::util
