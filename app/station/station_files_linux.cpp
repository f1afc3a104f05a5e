/*
 * Places the station's files by environment variables on Linux and writes new backups so that a
 * crash leaves no partial one under a final name. XdgFolder gives the base for the three path
 * functions, which return an empty string when it finds none; MakeFolder and AppendLine turn that
 * into an error. SaveBackup goes from folder to temporary file to disk to final name, and that
 * order is what keeps a backup whole.
 */
#include "app/station/station_files.h"
#include "app/station/station_files_common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "util/small_file.h"
#include "util/system_error.h"

namespace molvex {
namespace {

namespace fs = std::filesystem;

// The station's places are the XDG base directories': $XDG_DATA_HOME/<tool>/backups,
// $XDG_STATE_HOME/<tool>/station-log.jsonl and $XDG_CONFIG_HOME/<tool>/<name>, else
// ~/.local/share, ~/.local/state and ~/.config in their place.

// An XDG folder: the variable when it holds an absolute path (relative ones are to be
// ignored), else the fallback under $HOME; empty when neither is usable.
std::string XdgFolder(const char* variable, const char* fallbackUnderHome)
{
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') {
        return value;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/" + fallbackUnderHome;
    }
    return {};
}

// Writes all of `data`, however many calls it takes: if the first of 5000 bytes' writes takes
// 4096, the next starts there with 904 left. On false, errno still tells why, and part of the data
// may be in the file.
bool WriteAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            // A signal came before anything was written, so the same bytes are tried again.
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool MakeFolder(const std::string& folder, std::string* error)
{
    if (folder.empty() || folder == "/") {
        *error = "no folder: neither the XDG variable nor $HOME names one";
        return false;
    }
    return util::MakePrivateFolder(folder, error);
}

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

// Each failure after the temporary file is created removes it before returning, so a failed save
// leaves neither name behind.
std::optional<std::string> SaveBackup(const ee::Backup& backup, std::string* error)
{
    const std::string folder = BackupFolder();
    if (!MakeFolder(folder, error)) {
        return std::nullopt;
    }
    const std::string text = ee::FormatBackup(backup);
    const std::string stem = BackupStem(backup);
    // In the same folder as the final name, because a rename cannot cross file systems. The
    // leading dot makes ListBackups pass over it.
    std::string temp = folder + "/." + stem + ".XXXXXX";
    // The X's are replaced inside `temp` itself, which from here on holds the real name.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = util::SystemErrorText("cannot create a file in " + folder, errno);
        return std::nullopt;
    }
    // Flushed before the rename: otherwise a power cut could leave the final name on a file whose
    // contents never reached the disk.
    const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    // Saved now, since close may change errno.
    const int writeErr = errno;
    // close comes first in the test so that the descriptor is released even after a failed write;
    // its own failure counts as a failed write too.
    if (::close(fd) != 0 || !written) {
        ::unlink(temp.c_str());
        *error = util::SystemErrorText("cannot write " + temp, written ? errno : writeErr);
        return std::nullopt;
    }
    // A new name every time: two runs in the same second on the same port get -2, -3...
    for (int n = 1; n < kBackupNameTries; ++n) {
        const std::string path = BackupPath(folder, stem, n);
        // The check for a taken name and the rename are one step, so two runs saving at once
        // cannot replace each other's backup: the later one gets EEXIST and tries the next number.
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
            // The new name itself must survive a power cut too.
            const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
            return path;
        }
        // Only a taken name is worth another try; other errors end the save.
        if (errno != EEXIST) {
            const int err = errno;
            ::unlink(temp.c_str());
            *error = util::SystemErrorText("cannot name the backup " + path, err);
            return std::nullopt;
        }
    }
    ::unlink(temp.c_str());
    *error = "too many backups named " + stem + " in " + folder;
    return std::nullopt;
}

bool AppendLine(const std::string& path, const std::string& line, const util::LockWait& wait, std::string* error)
{
    if (path.empty()) {
        *error = "no station log: neither $XDG_STATE_HOME nor $HOME names a folder";
        return false;
    }
    return util::AppendWholeLine(path, line, wait, error);
}

} // namespace molvex
