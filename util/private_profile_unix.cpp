#include "util/private_profile.h"

#include <filesystem>

#include "util/path_text.h"
#include "util/profile_file.h"
#include "util/profile_file_unix.h"

// Our own reading of the file, with the results Windows' profile calls give on it.

namespace molvex::util {
namespace {

// The file a path stands for: a symbolic link is followed, so that it stays a link.
std::string TargetPath(const std::string& path)
{
    std::error_code ec;
    if (!std::filesystem::is_symlink(PathFromText(path), ec)) {
        return path;
    }
    const std::filesystem::path target = std::filesystem::weakly_canonical(PathFromText(path), ec);
    return ec ? path : TextOfPath(target);
}

} // namespace

std::optional<std::string> GetPrivateProfileValue(const std::string& section, const std::string& key,
                                                  const std::string& path)
{
    std::string text;
    std::string error;
    if (!ReadProfileFile(path, text, &error)) {
        return std::nullopt;
    }
    return ProfileValue(text, section, key);
}

std::string GetPrivateProfileText(const std::string& section, const std::string& key, const std::string& fallback,
                                  const std::string& path)
{
    std::string text;
    std::string error;
    if (!ReadProfileFile(path, text, &error)) {
        text.clear();
    }
    return ProfileTextValue(text, section, key, fallback);
}

bool WritePrivateProfileTexts(const std::string& section, const ProfileTexts& values, const std::string& path,
                              std::string* error)
{
    if (!CheckProfileTexts(section, values, error)) {
        return false;
    }
    const std::string target = TargetPath(path);
    std::string text;
    ProfileEncoding encoding = ProfileEncoding::Utf8;
    if (!ReadProfileFile(target, text, error, &encoding)) {
        return false;
    }
    SetProfileTexts(text, section, values);
    return ReplaceProfileFile(target, ProfileBytesOfText(text, encoding), error);
}

} // namespace molvex::util
