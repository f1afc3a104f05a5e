#include "app/station/outbox_file.h"

#include "app/station/station_files.h"
#include "util/small_file.h"

namespace molvex {

bool ForEachOutboxLine(const std::string& path, const std::function<void(const std::string&)>& each,
                       std::string* error)
{
    // Line by line as the pieces come: an outbox of many records is never held whole.
    std::string partial;
    const bool read = util::ReadKeptFileInPieces(
        path, kMaxOutboxFileBytes,
        [&](std::string_view bytes) {
            std::size_t at = 0;
            for (std::size_t end = bytes.find('\n'); end != std::string_view::npos; end = bytes.find('\n', at)) {
                partial.append(bytes.substr(at, end - at));
                if (!partial.empty()) {
                    each(partial);
                }
                partial.clear();
                at = end + 1;
            }
            partial.append(bytes.substr(at));
        },
        error);
    if (!read) {
        return false;
    }
    if (!partial.empty()) {
        each(partial);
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
