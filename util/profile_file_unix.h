#pragma once
// A profile file replaced whole: written beside it, flushed and moved over it, so that a
// crash leaves the old file or the new one. (On Windows the system's calls write them.)

#include <string>

namespace molvex::util {

// Writes `bytes` to a new file in the same folder and moves it over `path`. An existing
// file keeps its permissions; a new one gets the usual ones for the user.
bool ReplaceProfileFile(const std::string& path, const std::string& bytes, std::string* error);

// Why `path` is not a file of the user's own to replace: a symbolic link is there, the
// file has other names (hard links) or belongs to another user. Empty when it is one, or
// absent. A program's own settings file is never written where it would reach another.
std::string OwnFileRefusal(const std::string& path);

} // namespace molvex::util
