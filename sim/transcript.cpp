/*
 * Collects received bytes in memory and, when a file is open, copies them there too. Append is the
 * one way in, for received bytes and notes alike, and one lock keeps them in the same order in
 * both places. SplitLines stands apart and works on text already taken out.
 */
#include "sim/transcript.h"

#include <fcntl.h>

#include "sim/posix_util.h"

namespace k410sim {

namespace {

// The transcript keeps the newest bytes up to this; older ones are counted, not kept.
constexpr std::size_t kTranscriptLimit = std::size_t{1} << 20;

} // namespace

TranscriptStore::~TranscriptStore()
{
    CloseFile();
}

bool TranscriptStore::OpenFile(const std::string& path, std::string* error)
{
    fileFd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fileFd_ < 0) {
        SetError(error, ErrnoText("cannot open transcript file " + path));
        return false;
    }
    return true;
}

void TranscriptStore::CloseFile()
{
    CloseFd(fileFd_);
}

void TranscriptStore::Append(const char* bytes, std::size_t count)
{
    std::lock_guard lock(mutex_);
    if (fileFd_ >= 0) {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t w = ::write(fileFd_, bytes + done, count - done);
            if (w <= 0) {
                // Gives up on the file for the rest of this chunk; the copy in memory still gets
                // all of it.
                break;
            }
            done += static_cast<std::size_t>(w);
        }
    }
    text_.append(bytes, count);
    if (text_.size() > 2 * kTranscriptLimit) {
        // Trimmed in large steps so that keeping the newest bytes costs little per byte.
        const std::size_t drop = text_.size() - kTranscriptLimit;
        // At 2 MiB plus 1 byte this drops 1 MiB plus 1, leaving exactly 1 MiB.
        text_.erase(0, drop);
        dropped_ += drop;
    }
}

void TranscriptStore::Note(const std::string& line)
{
    const std::string text = "\n" + line + "\n";
    // Append takes the lock itself, so it must not be held here.
    Append(text.data(), text.size());
}

std::string TranscriptStore::Text() const
{
    std::lock_guard lock(mutex_);
    return text_;
}

std::size_t TranscriptStore::Dropped() const
{
    std::lock_guard lock(mutex_);
    return dropped_;
}

void TranscriptStore::Clear()
{
    // The file keeps what it already has.
    std::lock_guard lock(mutex_);
    text_.clear();
    dropped_ = 0;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string current;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            // Skipping empty pieces makes CR LF count as one line end.
            if (!current.empty()) {
                lines.push_back(std::move(current));
                current.clear();
            }
        } else {
            current += c;
        }
    }
    if (!current.empty()) {
        lines.push_back(std::move(current));
    }
    return lines;
}

} // namespace k410sim
