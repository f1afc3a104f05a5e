#pragma once
// The files a station keeps: EE backups in the user's data folder and the station
// log in the user's state folder (XDG base directories), both in a folder of the
// tool's own.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instrument/ee_backup_text.h"

namespace molvex {

inline constexpr const char* kToolFolder = "molvex-settings-update";
inline constexpr const char* kBackupSuffix = ".k410ee";

// $XDG_DATA_HOME/<tool>/backups, else ~/.local/share/<tool>/backups.
std::string BackupFolder();
// $XDG_STATE_HOME/<tool>/station-log.jsonl, else ~/.local/state/<tool>/station-log.jsonl.
std::string StationLogPath();
// $XDG_CONFIG_HOME/<tool>/`name`, else ~/.config/<tool>/`name`; empty when neither names a folder.
std::string ConfigFilePath(const std::string& name);
// $XDG_CONFIG_HOME/<tool>/station.ini, else ~/.config/<tool>/station.ini.
std::string StationSettingsPath();
// Whether station.ini can be read, or is absent; false with why not (not a regular file,
// far too big, unreadable), naming it, in `why`. Its settings would silently read as none.
bool StationSettingsReadable(std::string* why);

// Writes `backup` to a new file in the backup folder: written beside its final name,
// flushed to disk and renamed, so that it is whole or absent. Returns its path, or
// nullopt with the reason in `error`.
std::optional<std::string> SaveBackup(const ee::Backup& backup, std::string* error);

// A backup is a few kilobytes, a batch file a line per port: files far bigger are not them.
inline constexpr std::size_t kMaxBackupFileBytes = 1U << 20U;
inline constexpr std::size_t kMaxBatchFileBytes = 1U << 20U;
// Some tens of thousands of records, weeks of a station cut off from its database.
inline constexpr std::size_t kMaxOutboxFileBytes = 64U << 20U;

// The content of the regular file `path`, or nullopt with the reason (cannot be opened, not
// a regular file, more than `limit` bytes) in `error`. A FIFO or device is never read from.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit, std::string* error);

// A file the tool keeps for itself (the database outbox): as ReadSmallFile, but never
// through a symbolic link at `path`, and an absent file reads as empty.
std::optional<std::string> ReadKeptFile(const std::string& path, std::size_t limit, std::string* error);
// The same, its bytes handed to `piece` as they are read, so that a large file is never
// held whole; false with the reason in `error` (after some pieces, when it fails midway).
using FilePieces = std::function<void(std::string_view)>;
bool ReadKeptFileInPieces(const std::string& path, std::size_t limit, const FilePieces& piece, std::string* error);

// The backup in `path`; nullopt with the reason when it cannot be read or is not whole.
std::optional<ee::Backup> LoadBackup(const std::string& path, std::string* error);

struct BackupListing {
    std::string path;
    std::optional<ee::Backup> backup;
    std::string problem;  // why `backup` is absent
};
// Every file with the backup suffix in the backup folder, oldest first.
std::vector<BackupListing> ListBackups();

// Appends `line` and a line feed to `path` in one write with O_APPEND, whole or not at
// all, making its folders (for the user alone) when missing. Never through a symbolic
// link at `path`, and only to a regular file of the user's; false with the reason in `error`.
bool AppendLine(const std::string& path, const std::string& line, std::string* error);

// Makes `folder` and each missing folder above it for the user alone (0700, whatever the
// umask); false with the reason in `error`.
bool MakeFolder(const std::string& folder, std::string* error);

} // namespace molvex
