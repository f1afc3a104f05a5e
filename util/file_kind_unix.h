#pragma once
// What a POSIX file mode names, for causes that say why a path was not read.

#include <string>

namespace molvex::util {

// "a FIFO", "a directory", "a character device"...; "not a regular file" for any other
// kind that is not a regular file.
std::string FileKindText(unsigned int mode);

} // namespace molvex::util
