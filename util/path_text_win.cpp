#include "util/path_text.h"

// Windows holds paths in UTF-16: through the UTF-8 forms, every character goes both ways.

namespace molvex::util {

std::filesystem::path PathFromText(std::string_view text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string TextOfPath(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace molvex::util
