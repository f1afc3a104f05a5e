#pragma once
// The file of records waiting for the station database: whole lines, changed only under
// a lock that every process and thread using it takes.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/lock_wait.h"

namespace molvex {

// An exclusive lock on an outbox, held from a successful Take until the object ends.
class OutboxLock {
public:
    OutboxLock() = default;
    ~OutboxLock();
    OutboxLock(const OutboxLock&) = delete;
    OutboxLock& operator=(const OutboxLock&) = delete;

    // Takes the lock on the file `path`.lock, once, waiting for whoever holds it as `wait`
    // allows; false with why not (held by another, a link, a FIFO or a folder at its name)
    // in `why`.
    bool Take(const std::string& path, const util::LockWait& wait, std::string* why);
    // The same, waiting a few seconds at most.
    bool Take(const std::string& path, std::string* why);

private:
    int fd_ = -1;
};

// Calls `each` with every non-empty line of the file, without its line feed, one at a
// time; none when the file is absent. False with the reason when it cannot be read, is a
// symbolic link or is not a regular file. A file of any size is read, in pieces.
bool ForEachOutboxLine(const std::string& path, const std::function<void(const std::string&)>& each,
                       std::string* error);

// The file's lines without their line feeds; none when the file is absent; nullopt with
// the reason when it cannot be read, is a symbolic link, is not a regular file or is
// beyond any outbox's size.
std::optional<std::vector<std::string>> ReadOutboxLines(const std::string& path, std::string* error);

// Writes what `fill` hands to its writer into a new file beside `path`, flushed and renamed
// over it, so that the outbox is whole or unchanged; when nothing at all was written, the
// file is removed instead. `fill` returns false (with why in its `error`) to leave the
// outbox as it was; the writer returns false once a write failed.
using OutboxWriter = std::function<bool(std::string_view bytes)>;
bool ReplaceOutbox(const std::string& path, const std::function<bool(const OutboxWriter&, std::string*)>& fill,
                   std::string* error);

// ReplaceOutbox with `lines`, each ended by a line feed; an empty list removes the file.
bool ReplaceOutboxLines(const std::string& path, const std::vector<std::string>& lines, std::string* error);

// The outbox again without the lines `keep` refuses, read and written in pieces: an outbox
// of any size is never held whole.
bool RewriteOutbox(const std::string& path, const std::function<bool(const std::string&)>& keep, std::string* error);

} // namespace molvex
