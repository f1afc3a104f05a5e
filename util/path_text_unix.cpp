#include "util/path_text.h"

// A path here is the bytes the system holds, UTF-8 or not: taken as they are.

namespace molvex::util {

std::filesystem::path PathFromText(std::string_view text)
{
    return std::filesystem::path(std::string(text));
}

std::string TextOfPath(const std::filesystem::path& path)
{
    return path.string();
}

} // namespace molvex::util
