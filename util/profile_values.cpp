#include "util/profile_values.h"

#include <bit>
#include <cstdio>

#include "util/hex_text.h"
#include "util/private_profile.h"

namespace molvex::util {
namespace {

int Write(const std::string& section, const std::string& key, const std::string& value, const std::string& path,
          std::string* error)
{
    std::string reason;
    if (WritePrivateProfileText(section, key, value, path, &reason)) {
        return 1;
    }
    if (error != nullptr) {
        *error = reason;
    }
    return 0;
}

} // namespace

std::string ReadProfileText(const std::string& section, const std::string& key, const std::string& fallback,
                            const std::string& path)
{
    return GetPrivateProfileText(section, key, fallback, path);
}

int WriteProfileInt(const std::string& section, const std::string& key, std::int32_t value, const std::string& path,
                    std::string* error)
{
    return Write(section, key, std::to_string(value), path, error);
}

int WriteProfileHex(const std::string& section, const std::string& key, std::int32_t value, const std::string& path,
                    std::string* error)
{
    char digits[16];
    // The cast prints a negative value as its two's complement bits: -1 becomes "ffffffff".
    std::snprintf(digits, sizeof digits, "%08x", static_cast<std::uint32_t>(value));
    return Write(section, key, digits, path, error);
}

float ReadProfileHexFloat(const std::string& section, const std::string& key, float fallback, const std::string& path)
{
    constexpr const char* kMissing = "**N/A**";
    const std::string text = ReadProfileText(section, key, kMissing, path);
    if (text == kMissing) {
        return fallback;
    }
    const std::optional<std::uint32_t> bits = ScanHexNumber(text);
    return bits ? std::bit_cast<float>(*bits) : fallback;
}

} // namespace molvex::util
