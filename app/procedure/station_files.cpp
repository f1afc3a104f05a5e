/*
 * Locates the tool's folders by the XDG variables and does the file work for backups and for
 * line-per-record logs. SaveBackup writes a hidden temporary file, syncs it and then renames it to
 * an unused name, so a listed backup is a fully written one. LoadBackup reads a file back under a
 * size limit, and ListBackups runs it on each candidate. Failures return false or nullopt with the
 * reason in the caller's `error`, which must not be null.
 */
#include "app/procedure/station_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace molvex {
namespace {

namespace fs = std::filesystem;

std::string ErrnoText(const std::string& what, int err)
{
    return what + ": " + std::generic_category().message(err);
}

// An XDG folder: the variable when it holds an absolute path (relative ones are to be
// ignored), else the fallback under $HOME; empty when neither is usable.
std::string XdgFolder(const char* variable, const char* fallbackUnderHome)
{
    const char* value = std::getenv(variable);
    // A relative value is passed over: XDG_DATA_HOME=data with HOME=/home/op gives
    // /home/op/.local/share.
    if (value != nullptr && value[0] == '/') {
        return value;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/" + fallbackUnderHome;
    }
    return {};
}

bool WriteAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        // write may take less than it was given: if 6 of 10 bytes go out, the next round starts at
        // offset 6 with 4 left. An interrupted call wrote nothing and is repeated.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool MakeFolder(const std::string& folder, std::string* error)
{
    if (folder.empty() || folder == "/") {
        *error = "no folder: neither the XDG variable nor $HOME names one";
        return false;
    }
    std::error_code ec;
    // A folder that already exists is no error, and missing parents are made as well.
    fs::create_directories(folder, ec);
    if (ec) {
        *error = "cannot make " + folder + ": " + ec.message();
        return false;
    }
    return true;
}

// The file name's stem: when, where and which unit, in characters any file system takes.
std::string BackupStem(const ee::Backup& backup)
{
    std::string stem;
    for (const char ch : backup.time) {
        // Dropping these turns 12:34:56 into 123456 and keeps the fixed-width order of the time.
        if (ch != '-' && ch != ':') {
            stem += ch;
        }
    }
    stem += "-" + backup.port + "-";
    for (const char ch : backup.serialNumber.empty() ? std::string("unknown") : backup.serialNumber) {
        const bool plain = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                           ch == '-' || ch == '_' || ch == '.';
        // A serial number of `A/1 2` becomes `A_1_2`, so a slash in it cannot point into another
        // folder.
        stem += plain ? ch : '_';
    }
    return stem;
}

} // namespace

std::string BackupFolder()
{
    const std::string base = XdgFolder("XDG_DATA_HOME", ".local/share");
    return base.empty() ? std::string() : base + "/" + kToolFolder + "/backups";
}

std::string StationLogPath()
{
    const std::string base = XdgFolder("XDG_STATE_HOME", ".local/state");
    return base.empty() ? std::string() : base + "/" + kToolFolder + "/station-log.jsonl";
}

std::string ConfigFilePath(const std::string& name)
{
    const std::string base = XdgFolder("XDG_CONFIG_HOME", ".config");
    return base.empty() ? std::string() : base + "/" + kToolFolder + "/" + name;
}

std::string UtcTimeText()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    // Fills the caller's own struct, whereas gmtime shares a static one between threads.
    gmtime_r(&now, &utc);
    char buffer[32];
    const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(buffer, n);
}

std::optional<std::string> SaveBackup(const ee::Backup& backup, std::string* error)
{
    const std::string folder = BackupFolder();
    if (!MakeFolder(folder, error)) {
        return std::nullopt;
    }
    const std::string text = ee::FormatBackup(backup);
    const std::string stem = BackupStem(backup);
    // Kept in the target folder because a rename cannot cross file systems; the leading dot makes
    // ListBackups skip it. mkostemp replaces the X's in place, so `temp` then holds the real name
    // for the rename and the unlinks.
    std::string temp = folder + "/." + stem + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = ErrnoText("cannot create a file in " + folder, errno);
        return std::nullopt;
    }
    // Synced before the rename, so that after a power cut the final name does not stand for data
    // that never reached the disk.
    const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    // Saved because close may change errno.
    const int writeErr = errno;
    // close comes first in the condition so that it also runs after a failed write.
    if (::close(fd) != 0 || !written) {
        ::unlink(temp.c_str());
        *error = ErrnoText("cannot write " + temp, written ? errno : writeErr);
        return std::nullopt;
    }
    // A new name every time: two runs in the same second on the same port get -2, -3...
    for (int n = 1; n < 1000; ++n) {
        const std::string path = folder + "/" + stem + (n == 1 ? "" : "-" + std::to_string(n)) + kBackupSuffix;
        // RENAME_NOREPLACE makes the kernel refuse a taken name with EEXIST in the same step,
        // leaving no gap between a check and the rename in which another run could claim it.
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
            // The new name itself must survive a power cut too.
            const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
            return path;
        }
        if (errno != EEXIST) {
            const int err = errno;
            ::unlink(temp.c_str());
            *error = ErrnoText("cannot name the backup " + path, err);
            return std::nullopt;
        }
    }
    ::unlink(temp.c_str());
    *error = "too many backups named " + stem + " in " + folder;
    return std::nullopt;
}

std::optional<ee::Backup> LoadBackup(const std::string& path, std::string* error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = ErrnoText("cannot open " + path, errno);
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    // A backup is a few kilobytes; anything far bigger is not one.
    constexpr std::size_t kLimit = 1U << 20U;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            *error = ErrnoText("cannot read " + path, err);
            return std::nullopt;
        }
        // Tested before appending, so `text` can pass the limit of 1048576 bytes by at most one
        // buffer. That excess is what marks the file as too long below.
        if (n == 0 || text.size() > kLimit) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::string why;
    // An oversized file is not parsed, which leaves `why` empty and selects the "far too long"
    // wording.
    std::optional<ee::Backup> backup =
        text.size() > kLimit ? std::nullopt : ee::ParseBackup(text, &why);
    if (!backup) {
        *error = path + " is not a whole EE backup: " + (why.empty() ? "far too long" : why);
    }
    return backup;
}

std::vector<BackupListing> ListBackups()
{
    std::vector<BackupListing> listing;
    std::error_code ec;
    // The error_code forms do not throw for file system errors: a missing backup folder gives an
    // empty list, and an error midway ends the walk with what was found so far.
    for (fs::directory_iterator it(BackupFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (path.extension() != kBackupSuffix || path.filename().string().starts_with(".")) {
            continue;
        }
        BackupListing entry;
        entry.path = path.string();
        // A file that fails to load stays in the listing, with no backup and the reason in
        // `problem`.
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
    if (path.empty()) {
        *error = "no station log: neither $XDG_STATE_HOME nor $HOME names a folder";
        return false;
    }
    if (!MakeFolder(fs::path(path).parent_path().string(), error)) {
        return false;
    }
    // O_APPEND moves to the current end of the file as part of each write, so lines that other
    // processes added since the open are not overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = ErrnoText("cannot open " + path, errno);
        return false;
    }
    const std::string whole = line + "\n";
    // One write, so that lines of runs at the same time never mix; a short one is an error.
    const ssize_t n = ::write(fd, whole.data(), whole.size());
    const int err = errno;
    ::close(fd);
    if (n != static_cast<ssize_t>(whole.size())) {
        *error = n < 0 ? ErrnoText("cannot write " + path, err) : "short write to " + path;
        return false;
    }
    return true;
}

} // namespace molvex
