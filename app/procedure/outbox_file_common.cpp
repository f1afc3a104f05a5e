#include "app/procedure/outbox_file.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "util/path_text.h"

namespace molvex {

std::optional<std::vector<std::string>> ReadOutboxLines(const std::string& path, std::string* error)
{
    std::vector<std::string> lines;
    std::error_code ec;
    if (!std::filesystem::exists(util::PathFromText(path), ec) && !ec) {
        return lines;
    }
    std::ifstream in(util::PathFromText(path), std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return std::nullopt;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    if (in.bad()) {
        *error = "cannot read " + path;
        return std::nullopt;
    }
    return lines;
}

} // namespace molvex
