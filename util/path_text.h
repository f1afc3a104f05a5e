#pragma once
// Paths are held as text in UTF-8, whatever the system. std::filesystem takes and gives
// them here: its narrow forms on Windows read the ANSI code page and write UTF-8, so a
// path that went through them twice is no longer the user's.

#include <filesystem>
#include <string>
#include <string_view>

namespace molvex::util {

std::filesystem::path PathFromText(std::string_view text);
std::string TextOfPath(const std::filesystem::path& path);

} // namespace molvex::util
