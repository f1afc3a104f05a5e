#pragma once
// Files and the program's own folder.

#include <string>

namespace molvex::util {

// True when `path` names an existing file this process can open for reading; a folder
// is not a file.
bool FileExists(const std::string& path);

// What a POSIX file mode names when it is not a regular file, for messages: "a FIFO",
// "a directory", "a character device"...
std::string FileKindText(unsigned int mode);

// The folder of the running executable (from /proc/self/exe), without the last '/'; the
// path whole when it holds no '/'; empty when it cannot be read.
std::string GetModuleFolder();

} // namespace molvex::util
