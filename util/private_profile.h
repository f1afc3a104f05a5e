#pragma once
// Private profile (INI) files: "[section]" lines, "key=value" lines below them, and
// everything else (comments, blank lines, foreign lines) left as it is.
//
// Sections and keys match without regard to ASCII case; the first section or key of a
// name wins. A write changes only the value of an existing key, or adds the key at the
// end of its section, or the section at the end of the file; every other byte stays.
// The new file is written beside the old one and renamed over it, so a crash leaves
// either the old file or the new one, never half of one.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace molvex::util {

// At most this many characters come back from a read.
inline constexpr std::size_t kProfileTextMax = 255;

// The value of `key` in `section`, blanks around it and one pair of enclosing quotes
// removed; `fallback` when the file, the section or the key is missing. Both are cut to
// kProfileTextMax characters.
std::string GetPrivateProfileText(const std::string& section, const std::string& key, const std::string& fallback,
                                  const std::string& path);

// The same lookup in a profile file's text that the caller has read already, so that
// several keys cost one read of the file.
std::string ProfileTextValue(const std::string& text, const std::string& section, const std::string& key,
                             const std::string& fallback);

// Sets `key` in `section` to `value`, creating the file, the section or the key as
// needed. False, with the reason in `error`, when a name or the value cannot be stored
// as one line of its kind or the file cannot be read or replaced.
bool WritePrivateProfileText(const std::string& section, const std::string& key, const std::string& value,
                             const std::string& path, std::string* error);

// Sets each key of `values` in `section` as WritePrivateProfileText does, with one read
// and one replacement of the file: all of them are written or none.
bool WritePrivateProfileTexts(const std::string& section,
                              const std::vector<std::pair<std::string, std::string>>& values, const std::string& path,
                              std::string* error);

} // namespace molvex::util
