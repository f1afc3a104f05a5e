#include "app/station/outbox_file.h"

#include <chrono>
#include <limits>

#include "app/station/station_files.h"
#include "util/small_file.h"

namespace molvex {

namespace {
// What a lock taken without a deadline of its own waits at most.
constexpr auto kDefaultLockWait = std::chrono::seconds(3);
} // namespace

bool OutboxLock::Take(const std::string& path, std::string* why)
{
    return Take(path, util::LockWait{std::chrono::steady_clock::now() + kDefaultLockWait, {}}, why);
}

bool ForEachOutboxLine(const std::string& path, const std::function<void(const std::string&)>& each, std::string* error)
{
    // Line by line as the pieces come: an outbox of many records is never held whole.
    std::string partial;
    const bool read = util::ReadKeptFileInPieces(
        path, std::numeric_limits<std::size_t>::max(),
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
    std::optional<std::string> text = util::ReadKeptFile(path, kMaxOutboxFileBytes, error);
    if (!text) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text->size()) {
        std::size_t end = text->find('\n', at);
        end = end == std::string::npos ? text->size() : end;
        if (end > at) {
            lines.push_back(text->substr(at, end - at));
        }
        at = end + 1;
    }
    return lines;
}

bool ReplaceOutboxLines(const std::string& path, const std::vector<std::string>& lines, std::string* error)
{
    return ReplaceOutbox(
        path,
        [&lines](const OutboxWriter& write, std::string* /*error*/) {
            for (const std::string& line : lines) {
                if (!write(line) || !write("\n")) {
                    return true; // the writer says why
                }
            }
            return true;
        },
        error);
}

bool RewriteOutbox(const std::string& path, const std::function<bool(const std::string&)>& keep, std::string* error)
{
    return ReplaceOutbox(
        path,
        [&](const OutboxWriter& write, std::string* why) {
            bool writing = true;
            return ForEachOutboxLine(
                path,
                [&](const std::string& line) {
                    if (writing && keep(line)) {
                        writing = write(line) && write("\n");
                    }
                },
                why);
        },
        error);
}

} // namespace molvex
