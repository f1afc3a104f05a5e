#include "app/procedure/outbox_file.h"

#include "app/procedure/station_files.h"

namespace molvex {

std::optional<std::vector<std::string>> ReadOutboxLines(const std::string& path, std::string* error)
{
    const std::optional<std::string> text = ReadKeptFile(path, kMaxOutboxFileBytes, error);
    if (!text) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text->size()) {
        std::size_t end = text->find('\n', at);
        if (end == std::string::npos) {
            end = text->size();
        }
        if (end > at) {
            lines.emplace_back(*text, at, end - at);
        }
        at = end + 1;
    }
    return lines;
}

} // namespace molvex
