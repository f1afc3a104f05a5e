#pragma once
// The file of records waiting for the station database: whole lines, changed only under
// a lock that every process and thread using it takes.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace molvex {

// An exclusive lock on an outbox, held from a successful Take until the object ends.
class OutboxLock {
public:
    OutboxLock() = default;
    ~OutboxLock();
    OutboxLock(const OutboxLock&) = delete;
    OutboxLock& operator=(const OutboxLock&) = delete;

    // Takes the lock on the file `path`.lock, once, waiting for whoever holds it (they only
    // read or write the file, never wait on the network); false with why not in `why`.
    bool Take(const std::string& path, std::string* why);

private:
    int fd_ = -1;
};

// Calls `each` with every non-empty line of the file, without its line feed, one at a
// time; none when the file is absent. False with the reason when it cannot be read.
bool ForEachOutboxLine(const std::string& path, const std::function<void(const std::string&)>& each,
                       std::string* error);

// The file's lines without their line feeds; none when the file is absent; nullopt with
// the reason when it cannot be read, is a symbolic link, is not a regular file or is
// beyond any outbox's size.
std::optional<std::vector<std::string>> ReadOutboxLines(const std::string& path, std::string* error);

// Replaces the file by one holding `lines`, written beside it, flushed and renamed, so
// that it is whole or unchanged; an empty list removes the file.
bool ReplaceOutboxLines(const std::string& path, const std::vector<std::string>& lines, std::string* error);

} // namespace molvex
