#pragma once
// Small regular files: read whole or in pieces, never from a FIFO or a device (refused at
// once, never waited on) and never beyond a bound; lines appended whole. A program's own
// files are never read or written through a link.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/lock_wait.h"

namespace molvex::util {

// What a read takes and how its refusals read.
struct FileReadRules {
    std::size_t limit = 0; // more bytes than this and the file is refused
    // The refusal of a bigger file says it is "far beyond any <kind>".
    std::string_view kind = "such file";
    // A file that does not open: "<cannotOpen> PATH: <the system's words>".
    std::string_view cannotOpen = "cannot open";
    bool absentIsEmpty = false; // an absent file reads as empty rather than failing
    bool noLinks = false;       // a symbolic link at the path is refused, not followed
    // Where the system can keep writers out of a file being read, they are: a file that
    // ought not change meanwhile (a backup) is not read half-written.
    bool keepWritersOut = false;
};

// The file's bytes handed to `piece` as they are read, so that a large file is never held
// whole; false with the reason in `error` (after some pieces, when it fails midway).
using FilePieces = std::function<void(std::string_view)>;
bool ReadRegularFile(const std::string& path, const FileReadRules& rules, const FilePieces& piece, std::string* error);
// The same, the bytes kept whole; nullopt with the reason in `error`.
std::optional<std::string> ReadRegularFile(const std::string& path, const FileReadRules& rules, std::string* error);

// The content of the regular file `path`, or nullopt with the reason (cannot be opened, not
// a regular file, more than `limit` bytes) in `error`.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit, std::string* error);

// A file a program keeps for itself (an outbox): as ReadSmallFile, but never through a
// symbolic link at `path`, others may write it meanwhile, and an absent file reads as empty.
std::optional<std::string> ReadKeptFile(const std::string& path, std::size_t limit, std::string* error);
bool ReadKeptFileInPieces(const std::string& path, std::size_t limit, const FilePieces& piece, std::string* error);

// Appends `line` and a line feed to `path` in one write, whole or not at all: a short write
// (a full disk) is taken back, a last line left torn by another is ended first, and writers
// take turns, each waiting for the other as `wait` allows. Makes the missing folders on
// the way as MakePrivateFolder does. Never through a symbolic link at `path` nor a file
// with other names (hard links), and only to a regular file of the user's; false with
// the reason in `error`, which begins with `path` when the file itself refused.
bool AppendWholeLine(const std::string& path, const std::string& line, const LockWait& wait, std::string* error);

// Makes `folder` and each missing folder above it, for the user alone wherever the system
// lets its maker say so; folders that exist are left as they are. False with the reason
// in `error`.
bool MakePrivateFolder(const std::string& folder, std::string* error);

// Why `path` is not read or written: a symbolic link is there. A program's own files are
// never reached through one, so that nobody can point them elsewhere.
std::string LinkRefusal(const std::string& path);
// The same for a file that has other names (hard links) besides `path`.
std::string HardLinkRefusal(const std::string& path);

} // namespace molvex::util
