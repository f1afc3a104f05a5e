#pragma once
// What the station files of every platform share: the backup's name and its tries.

#include <cstddef>
#include <optional>
#include <string>

#include "instrument/ee_backup_text.h"

namespace molvex {

// Names tried for one backup: the stem alone, then -2, -3 ...
inline constexpr int kBackupNameTries = 1000;

// The file name's stem: when, where and which unit, in characters any file system takes.
std::string BackupStem(const ee::Backup& backup);

// The `n`-th name (from 1) tried for a backup with `stem` in `folder`.
std::string BackupPath(const std::string& folder, const std::string& stem, int n);

} // namespace molvex
