/*
 * Builds backup names, lists and reads backups back, and checks that station.ini is readable, the
 * same way on every platform. A name is made in two steps, BackupStem then BackupPath, and
 * ListBackups depends on its leading time for its order. ListBackups hands each matching file to
 * LoadBackup. Nothing is kept between calls.
 */
#include "app/station/station_files.h"
#include "app/station/station_files_common.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "util/path_text.h"
#include "util/profile_file.h"
#include "util/small_file.h"

namespace molvex {

namespace fs = std::filesystem;
using util::PathFromText;
using util::TextOfPath;

std::string StationSettingsPath()
{
    return ConfigFilePath("station.ini");
}

bool StationSettingsReadable(std::string* why)
{
    const std::string path = StationSettingsPath();
    // Absent, or behind a folder this user cannot look into: nothing to read, as before.
    std::error_code ec;
    // The link itself is examined, not its target, so a station.ini that is a dangling link counts
    // as present and goes on to the read below.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (path.empty() || ec || !fs::exists(status)) {
        return true;
    }
    std::string text;
    std::string error;
    if (util::ReadProfileFile(path, text, &error)) {
        return true;
    }
    *why = "Station settings not read: " + error;
    return false;
}

// With time 2024-05-06T07:08:09, port 3 and serial number A/12 the stem is 20240506T070809-3-A_12;
// an empty serial number gives "unknown" in its place.
std::string BackupStem(const ee::Backup& backup)
{
    std::string stem;
    for (const char ch : backup.time) {
        if (ch != '-' && ch != ':') {
            stem += ch;
        }
    }
    stem += "-" + backup.port + "-";
    for (const char ch : backup.serialNumber.empty() ? std::string("unknown") : backup.serialNumber) {
        const bool plain = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                           ch == '-' || ch == '_' || ch == '.';
        stem += plain ? ch : '_';
    }
    return stem;
}

std::string BackupPath(const std::string& folder, const std::string& stem, int n)
{
    // Appended piece by piece: GCC 12 at -O3 takes "-" + a temporary for an overlapping copy.
    std::string name = stem;
    // The first try has no number: stem S gives S.k410ee for 1 and S-2.k410ee for 2.
    if (n != 1) {
        name += '-';
        name += std::to_string(n);
    }
    name += kBackupSuffix;
    return TextOfPath(PathFromText(folder) / name);
}

std::optional<ee::Backup> LoadBackup(const std::string& path, std::string* error)
{
    const std::optional<std::string> text = util::ReadSmallFile(path, kMaxBackupFileBytes, error);
    if (!text) {
        return std::nullopt;
    }
    std::string why;
    std::optional<ee::Backup> backup = ee::ParseBackup(*text, &why);
    if (!backup) {
        *error = path + " is not a whole EE backup: " + why;
    }
    return backup;
}

std::vector<BackupListing> ListBackups()
{
    std::vector<BackupListing> listing;
    std::error_code ec;
    // A folder that is absent or cannot be opened sets `ec` and gives an empty list; an error
    // partway ends the walk and keeps what was found.
    for (fs::directory_iterator it(PathFromText(BackupFolder()), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (path.extension() != kBackupSuffix || TextOfPath(path.filename()).starts_with(".")) {
            continue;
        }
        BackupListing entry;
        entry.path = TextOfPath(path);
        // A backup that cannot be read stays in the list, with its reason in `problem`.
        entry.backup = LoadBackup(entry.path, &entry.problem);
        listing.push_back(std::move(entry));
    }
    // The names begin with the time, so name order is time order.
    std::sort(listing.begin(), listing.end(),
              [](const BackupListing& a, const BackupListing& b) { return a.path < b.path; });
    return listing;
}

bool AppendLine(const std::string& path, const std::string& line, std::string* error)
{
    // The deadline is fixed here, at the call.
    return AppendLine(path, line, util::LockWait{std::chrono::steady_clock::now() + std::chrono::seconds(3), {}},
                      error);
}

} // namespace molvex
