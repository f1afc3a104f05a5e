#pragma once
// Why a Windows port did not open, in the same kinds of cause as on Linux: no such
// port, in use by another program, access denied, not a serial device; any other error
// in the system's own words.

#include <cstdint>
#include <string>

namespace molvex::tty {

// `error` is what GetLastError gave for the open of `path`.
std::string OpenErrorText(const std::string& path, std::uint32_t error);

} // namespace molvex::tty
