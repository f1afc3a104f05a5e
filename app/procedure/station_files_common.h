#pragma once
// What the station files of every platform share: the backup's name, its size bound,
// making a folder, and reading a loaded backup's text.

#include <cstddef>
#include <optional>
#include <string>

#include "instrument/ee_backup_text.h"

namespace molvex {

// A backup is a few kilobytes; anything far bigger is not one.
inline constexpr std::size_t kBackupSizeLimit = 1U << 20U;
// Names tried for one backup: the stem alone, then -2, -3 ...
inline constexpr int kBackupNameTries = 1000;

// Makes `folder` and those above it; false with the reason when it cannot.
bool MakeFolder(const std::string& folder, std::string* error);

// The file name's stem: when, where and which unit, in characters any file system takes.
std::string BackupStem(const ee::Backup& backup);

// The `n`-th name (from 1) tried for a backup with `stem` in `folder`.
std::string BackupPath(const std::string& folder, const std::string& stem, int n);

// The backup that `text`, read from `path`, holds; nullopt with the reason when it is not whole.
std::optional<ee::Backup> ParseLoadedBackup(const std::string& path, const std::string& text, std::string* error);

} // namespace molvex
