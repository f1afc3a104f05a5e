#pragma once
// Every byte the unit received, kept for tests and optionally appended to a file.

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace k410sim {

class TranscriptStore {
public:
    TranscriptStore() = default;
    ~TranscriptStore();
    TranscriptStore(const TranscriptStore&) = delete;
    TranscriptStore& operator=(const TranscriptStore&) = delete;

    // Appends to `path` from now on; false with the reason when it cannot be opened.
    bool OpenFile(const std::string& path, std::string* error);
    void CloseFile();

    // Called as bytes arrive.
    void Append(const char* bytes, std::size_t count);
    // Puts `line` in on a line of its own, as a note between the received bytes.
    void Note(const std::string& line);

    // Past a megabyte or two only the newest bytes are kept; Dropped counts the older ones.
    std::string Text() const;
    std::size_t Dropped() const;
    void Clear();

private:
    mutable std::mutex mutex_; // guards text_, dropped_ and the file's writes
    std::string text_;
    std::size_t dropped_ = 0;
    // Opened and closed only while the serving thread is not running.
    int fileFd_ = -1;
};

// `text` split at CR or LF, empty texts left out.
std::vector<std::string> SplitLines(const std::string& text);

} // namespace k410sim
