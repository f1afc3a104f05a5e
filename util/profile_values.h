#pragma once
// Typed values in profile (INI) files.

#include <cstdint>
#include <string>

namespace molvex::util {

// The stored text (at most 255 characters), or `fallback` when the key is missing.
std::string ReadProfileText(const std::string& section, const std::string& key, const std::string& fallback,
                            const std::string& path);

// "%d" and "%08x" (eight lower-case digits). Non-zero on success; on failure 0, with the
// reason in `error` when one is given.
int WriteProfileInt(const std::string& section, const std::string& key, std::int32_t value, const std::string& path,
                    std::string* error = nullptr);
int WriteProfileHex(const std::string& section, const std::string& key, std::int32_t value, const std::string& path,
                    std::string* error = nullptr);

// The stored hexadecimal number's 32 bits taken as a float, so that a float's bits
// written by WriteProfileHex read back as that float: "40600000" -> 3.5. The number is
// read as "%lX" reads it (ScanHexNumber: a sign, 0x, more than 32 bits, anything after
// the digits ignored); `fallback` when the key is missing or no number begins the text.
float ReadProfileHexFloat(const std::string& section, const std::string& key, float fallback, const std::string& path);

} // namespace molvex::util
