#pragma once
// A profile file's bytes: read whole, and replaced whole (written beside it, flushed and
// moved over it, so that a crash leaves the old file or the new one).

#include <string>

namespace molvex::util {

// The file's bytes; an absent file reads as empty. False, with the reason in `error`,
// only when it exists but cannot be read.
bool ReadProfileFile(const std::string& path, std::string& text, std::string& error);

// Writes `text` to a new file in the same folder and moves it over `path`. An existing
// file keeps its permissions; a new one gets the usual ones for the user.
bool ReplaceProfileFile(const std::string& path, const std::string& text, std::string& error);

} // namespace molvex::util
