#pragma once
// The files a station keeps, each in a folder of the tool's own: the EE backups among the
// user's data, the station log (and the records waiting for the database beside it)
// among the user's state, station.ini among the user's settings. Where those places are
// on each system is said in its own file.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "instrument/ee_backup_text.h"
#include "util/lock_wait.h"

namespace molvex {

inline constexpr const char* kToolFolder = "molvex-settings-update";
inline constexpr const char* kBackupSuffix = ".k410ee";

// Each is empty when the system names no such place for the user.
// `backups` in the tool's folder among the user's data.
std::string BackupFolder();
// station-log.jsonl in the tool's folder among the user's state.
std::string StationLogPath();
// The settings file `name` in the tool's folder among the user's settings.
std::string ConfigFilePath(const std::string& name);
// ConfigFilePath("station.ini").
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

// The backup in `path`; nullopt with the reason when it cannot be read or is not whole.
std::optional<ee::Backup> LoadBackup(const std::string& path, std::string* error);

struct BackupListing {
    std::string path;
    std::optional<ee::Backup> backup;
    std::string problem; // why `backup` is absent
};
// Every file with the backup suffix in the backup folder, oldest first.
std::vector<BackupListing> ListBackups();

// Appends a record's line to the station file `path`, whole or not at all, as
// util::AppendWholeLine does, waiting for another writer as `wait` allows (a few seconds
// at most without it); false with the reason in `error`, which names the user's state
// folder when `path` is empty because no such folder is known.
bool AppendLine(const std::string& path, const std::string& line, const util::LockWait& wait, std::string* error);
bool AppendLine(const std::string& path, const std::string& line, std::string* error);

// Makes a folder of the station's files and the missing ones above it, for the user
// alone, as util::MakePrivateFolder does; an empty `folder` (no such place known) is
// refused with a reason that says so.
bool MakeFolder(const std::string& folder, std::string* error);

} // namespace molvex
