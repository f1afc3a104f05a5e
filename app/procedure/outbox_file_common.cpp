#include "app/procedure/outbox_file.h"

#include "app/procedure/station_files.h"

namespace molvex {

bool ForEachOutboxLine(const std::string& path, const std::function<void(const std::string&)>& each,
                       std::string* error)
{
    const std::optional<std::string> text = ReadKeptFile(path, kMaxOutboxFileBytes, error);
    if (!text) {
        return false;
    }
    std::size_t at = 0;
    while (at < text->size()) {
        std::size_t end = text->find('\n', at);
        if (end == std::string::npos) {
            end = text->size();
        }
        if (end > at) {
            each(text->substr(at, end - at));
        }
        at = end + 1;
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
