#pragma once
// A profile file replaced whole: written beside it, flushed and moved over it, so that a
// crash leaves the old file or the new one. (On Windows the system's calls write them.)

#include <string>

namespace molvex::util {

// Writes `bytes` to a new file in the same folder and moves it over `path`. An existing
// file keeps its permissions; a new one gets the usual ones for the user.
bool ReplaceProfileFile(const std::string& path, const std::string& bytes, std::string* error);

} // namespace molvex::util
