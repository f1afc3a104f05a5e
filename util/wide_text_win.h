#pragma once
// The program's texts are UTF-8; the system's wide calls take and give UTF-16. These two
// are the boundary: nothing goes through the ANSI code page, which cannot hold every name.

#include <string>
#include <string_view>

namespace molvex::util {

std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

// The environment variable `name` in UTF-8; empty when it is not set.
std::string EnvironmentText(const char* name);

} // namespace molvex::util
