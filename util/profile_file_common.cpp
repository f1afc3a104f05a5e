#include "util/profile_file.h"

#include "util/small_file.h"
#include "util/unicode_text.h"

namespace molvex::util {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

} // namespace

std::optional<std::string> ProfileTextOfBytes(std::string_view bytes, ProfileEncoding* encoding, std::string* why)
{
    ProfileEncoding found = ProfileEncoding::Utf8;
    std::optional<std::string> text;
    if (bytes.starts_with(kUtf8Mark)) {
        found = ProfileEncoding::Utf8Bom;
        text = std::string(bytes.substr(kUtf8Mark.size()));
    } else if (bytes.starts_with(kUtf16LeMark) || bytes.starts_with(kUtf16BeMark)) {
        found = bytes.starts_with(kUtf16LeMark) ? ProfileEncoding::Utf16Le : ProfileEncoding::Utf16Be;
        text = Utf8FromUtf16Bytes(bytes.substr(2), found == ProfileEncoding::Utf16Be);
        if (!text) {
            *why = "is not text: it begins as UTF-16 but is not UTF-16 throughout";
            return std::nullopt;
        }
    } else {
        text = std::string(bytes);
    }
    if (text->find('\0') != std::string::npos) {
        *why = found == ProfileEncoding::Utf8 && bytes.size() > 1 && (bytes[0] == '\0' || bytes[1] == '\0')
                   ? "is not text: it holds NUL bytes (UTF-16 needs its byte-order mark)"
                   : "is not text: it holds NUL bytes";
        return std::nullopt;
    }
    if (encoding != nullptr) {
        *encoding = found;
    }
    return text;
}

std::string ProfileBytesOfText(std::string_view text, ProfileEncoding encoding)
{
    switch (encoding) {
    case ProfileEncoding::Utf8Bom:
        return std::string(kUtf8Mark) + std::string(text);
    case ProfileEncoding::Utf16Le:
        return std::string(kUtf16LeMark) + Utf16BytesFromUtf8(text, false);
    case ProfileEncoding::Utf16Be:
        return std::string(kUtf16BeMark) + Utf16BytesFromUtf8(text, true);
    case ProfileEncoding::Utf8:
        break;
    }
    return std::string(text);
}

bool ReadProfileFile(const std::string& path, std::string& text, std::string* error, ProfileEncoding* encoding)
{
    text.clear();
    if (encoding != nullptr) {
        *encoding = ProfileEncoding::Utf8;
    }
    FileReadRules rules;
    rules.limit = kMaxProfileFileBytes;
    rules.kind = "settings file";
    rules.cannotOpen = "cannot read";
    rules.absentIsEmpty = true;
    const std::optional<std::string> read = ReadRegularFile(path, rules, error);
    if (!read) {
        return false;
    }
    std::string why;
    std::optional<std::string> decoded = ProfileTextOfBytes(*read, encoding, &why);
    if (!decoded) {
        *error = path + " " + why;
        return false;
    }
    text = std::move(*decoded);
    return true;
}

} // namespace molvex::util
