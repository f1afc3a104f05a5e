#include "util/small_file.h"

namespace molvex::util {
namespace {

FileReadRules KeptFileRules(std::size_t limit)
{
    FileReadRules rules;
    rules.limit = limit;
    rules.absentIsEmpty = true;
    rules.noLinks = true;
    return rules;
}

} // namespace

std::string LinkRefusal(const std::string& path)
{
    return path + " is a symbolic link; it is neither written nor read through links";
}

std::string HardLinkRefusal(const std::string& path)
{
    return path + " has other names (hard links); it is not written through them";
}

std::optional<std::string> ReadRegularFile(const std::string& path, const FileReadRules& rules, std::string* error)
{
    std::string text;
    if (!ReadRegularFile(
            path, rules, [&text](std::string_view bytes) { text.append(bytes); }, error)) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit, std::string* error)
{
    FileReadRules rules;
    rules.limit = limit;
    rules.keepWritersOut = true;
    return ReadRegularFile(path, rules, error);
}

std::optional<std::string> ReadKeptFile(const std::string& path, std::size_t limit, std::string* error)
{
    return ReadRegularFile(path, KeptFileRules(limit), error);
}

bool ReadKeptFileInPieces(const std::string& path, std::size_t limit, const FilePieces& piece, std::string* error)
{
    return ReadRegularFile(path, KeptFileRules(limit), piece, error);
}

} // namespace molvex::util
