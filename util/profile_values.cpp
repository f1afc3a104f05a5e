#include "util/profile_values.h"

#include <bit>
#include <charconv>
#include <cstdio>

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
    std::snprintf(digits, sizeof digits, "%08x", static_cast<std::uint32_t>(value));
    return Write(section, key, digits, path, error);
}

float ReadProfileHexFloat(const std::string& section, const std::string& key, float fallback,
                          const std::string& path)
{
    constexpr const char* kMissing = "**N/A**";
    const std::string text = ReadProfileText(section, key, kMissing, path);
    if (text == kMissing) {
        return fallback;
    }
    std::size_t at = text.find_first_not_of(" \t");
    if (at == std::string::npos) {
        return fallback;
    }
    if (text.compare(at, 2, "0x") == 0 || text.compare(at, 2, "0X") == 0) {
        at += 2;
    }
    std::uint32_t bits = 0;
    const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), bits, 16);
    if (ec != std::errc{}) {
        return fallback;
    }
    return std::bit_cast<float>(bits);
}

} // namespace molvex::util
