#pragma once
// The system's own words for the error codes it gives: errno's on Linux, GetLastError()'s
// on Windows. Every cause that ends in what the system said is made here.

#include <string>

namespace molvex::util {

// One line without its closing full stop; "error N" when the system has no words for it.
std::string SystemErrorText(long long code);

// "`what`: <the system's words for `code`>".
std::string SystemErrorText(const std::string& what, long long code);

} // namespace molvex::util
