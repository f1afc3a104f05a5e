#include "app/procedure/outbox_file.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace molvex {

bool ForEachOutboxLine(const std::string& path, const std::function<void(const std::string&)>& each,
                       std::string* error)
{
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec) {
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            each(line);
        }
    }
    if (in.bad()) {
        *error = "cannot read " + path;
        return false;
    }
    return true;
}

std::optional<std::vector<std::string>> ReadOutboxLines(const std::string& path, std::string* error)
{
    std::vector<std::string> lines;
    if (!ForEachOutboxLine(path, [&lines](const std::string& line) { lines.push_back(line); }, error)) {
        return std::nullopt;
    }
    return lines;
}

} // namespace molvex
