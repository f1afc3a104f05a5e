#pragma once
// Private profile (INI) files: "[section]" lines, "key=value" lines below them, and
// everything else (blank lines, lines without "=", lines before the first section) left
// as it is. Read as Windows' own profile calls read them, which the Windows build uses:
// sections and keys match without regard to ASCII case, the first section or key of a
// name wins, blanks around a value and one pair of enclosing quotes are dropped, and a
// ";" or "#" has no meaning of its own: a line "; Key=1" is the key "; Key", which no
// one asks for, and "Key=1 ; note" holds the value "1 ; note".
//
// Here (not on Windows, where the system writes them) a write changes only the value of
// an existing key, or adds the key at the end of its section, or the section at the end of
// the file; every other byte stays, and the file keeps its encoding. The new file is
// written beside the old one and renamed over it, so a crash leaves either the old file or
// the new one, never half of one.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace molvex::util {

// At most this many characters come back from a read.
inline constexpr std::size_t kProfileTextMax = 255;

using ProfileTexts = std::vector<std::pair<std::string, std::string>>;

// The value of `key` in `section` of the file at `path`, cut to kProfileTextMax
// characters; `fallback` (cut the same) when the file, the section or the key is missing.
std::string GetPrivateProfileText(const std::string& section, const std::string& key, const std::string& fallback,
                                  const std::string& path);

// The same value whole, however long; nullopt when the file, the section or the key is
// missing.
std::optional<std::string> GetPrivateProfileValue(const std::string& section, const std::string& key,
                                                  const std::string& path);

// Sets `key` in `section` to `value`, creating the file, the section or the key as
// needed. False, with the reason in `error`, when a name or the value cannot be stored
// as one line of its kind (CheckProfileTexts) or the file cannot be read or written.
bool WritePrivateProfileText(const std::string& section, const std::string& key, const std::string& value,
                             const std::string& path, std::string* error);

// Sets each key of `values` in `section` as WritePrivateProfileText does, every name and
// value checked before anything is written. Here with one read and one replacement of the
// file, so that all of them are written or none.
bool WritePrivateProfileTexts(const std::string& section, const ProfileTexts& values, const std::string& path,
                              std::string* error);

// The same look-ups and changes in a profile file's text that the caller holds.
std::optional<std::string> ProfileValue(const std::string& text, const std::string& section, const std::string& key);
std::string ProfileTextValue(const std::string& text, const std::string& section, const std::string& key,
                             const std::string& fallback);
// The keys of `section` in `text`, in the file's order, each name once (its first line).
std::vector<std::string> ProfileKeys(const std::string& text, const std::string& section);
// Whether the names and values can be stored, each as one line of its kind; false with
// why not in `error`.
bool CheckProfileTexts(const std::string& section, const ProfileTexts& values, std::string* error);
// Sets the checked values in `text`.
void SetProfileTexts(std::string& text, const std::string& section, const ProfileTexts& values);

} // namespace molvex::util
