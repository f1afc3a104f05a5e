#pragma once
// A profile file's bytes: read whole, and replaced whole (written beside it, flushed and
// moved over it, so that a crash leaves the old file or the new one).

#include <cstddef>
#include <string>

namespace molvex::util {

// A settings file is a few hundred bytes; one far bigger is not one.
inline constexpr std::size_t kMaxProfileFileBytes = 1U << 20U;

// The file's bytes; an absent file reads as empty. False, with the reason in `error`,
// when it exists but cannot be read, is not a regular file (a FIFO is refused at once,
// never waited on) or holds more than kMaxProfileFileBytes.
bool ReadProfileFile(const std::string& path, std::string& text, std::string* error);

// Writes `text` to a new file in the same folder and moves it over `path`. An existing
// file keeps its permissions; a new one gets the usual ones for the user.
bool ReplaceProfileFile(const std::string& path, const std::string& text, std::string* error);

} // namespace molvex::util
