#include "util/private_profile.h"

#include <windows.h>

#include <vector>

#include "util/profile_file.h"
#include "util/system_error.h"
#include "util/wide_text_win.h"

// The system's own profile calls, in their wide forms: they read a file in UTF-16 or with
// a UTF-8 byte-order mark as such, and one without a mark in the ANSI code page.

namespace molvex::util {
namespace {

// What comes back for a missing key: no value can hold a line feed.
constexpr const wchar_t* kMissing = L"\n";

} // namespace

std::string GetPrivateProfileText(const std::string& section, const std::string& key, const std::string& fallback,
                                  const std::string& path)
{
    wchar_t buffer[kProfileTextMax + 1] = {};
    const DWORD n = GetPrivateProfileStringW(WideFromUtf8(section).c_str(), WideFromUtf8(key).c_str(),
                                             WideFromUtf8(fallback).c_str(), buffer, kProfileTextMax + 1,
                                             WideFromUtf8(path).c_str());
    return n == 0 ? std::string() : Utf8FromWide(std::wstring_view(buffer, n));
}

std::optional<std::string> GetPrivateProfileValue(const std::string& section, const std::string& key,
                                                  const std::string& path)
{
    const std::wstring wideSection = WideFromUtf8(section);
    const std::wstring wideKey = WideFromUtf8(key);
    const std::wstring widePath = WideFromUtf8(path);
    // A value cut short comes back one character short of the buffer: ask again with more.
    for (std::vector<wchar_t> buffer(1024);; buffer.resize(buffer.size() * 4)) {
        const DWORD n = GetPrivateProfileStringW(wideSection.c_str(), wideKey.c_str(), kMissing, buffer.data(),
                                                 static_cast<DWORD>(buffer.size()), widePath.c_str());
        if (n + 1 < buffer.size() || buffer.size() > kMaxProfileFileBytes) {
            const std::wstring_view value(buffer.data(), n);
            if (value == kMissing) {
                return std::nullopt;
            }
            return Utf8FromWide(value);
        }
    }
}

bool WritePrivateProfileTexts(const std::string& section, const ProfileTexts& values, const std::string& path,
                              std::string* error)
{
    if (!CheckProfileTexts(section, values, error)) {
        return false;
    }
    const std::wstring wideSection = WideFromUtf8(section);
    const std::wstring widePath = WideFromUtf8(path);
    for (const auto& [key, value] : values) {
        if (!WritePrivateProfileStringW(wideSection.c_str(), WideFromUtf8(key).c_str(), WideFromUtf8(value).c_str(),
                                        widePath.c_str())) {
            *error = SystemErrorText("cannot write " + path, GetLastError());
            return false;
        }
    }
    return true;
}

} // namespace molvex::util
