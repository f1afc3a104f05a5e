#include "app/station/station_files.h"
#include "app/station/station_files_common.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "util/files.h"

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

// Appends `line` and a line feed to the locked file `fd` in one write: whole, or not at
// all. A short write (a full disk) is taken back, so that the next line does not stick to
// half of this one; a line left torn by something else is ended first.
bool AppendWhole(int fd, const std::string& line, std::string* error)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *error = ErrnoText("cannot read its size", errno);
        return false;
    }
    const off_t size = st.st_size;
    std::string whole;
    char last = '\n';
    if (size > 0 && ::pread(fd, &last, 1, size - 1) != 1) {
        last = '\n';
    }
    if (last != '\n') {
        whole += '\n';
    }
    whole += line;
    whole += '\n';
    ssize_t n = -1;
    do {
        n = ::write(fd, whole.data(), whole.size());
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(whole.size())) {
        return true;
    }
    const int err = n < 0 ? errno : ENOSPC;
    if (n > 0 && ::ftruncate(fd, size) != 0) {
        *error = ErrnoText("only " + std::to_string(n) + " of " + std::to_string(whole.size()) +
                               " bytes written, and the part could not be taken back",
                           errno);
        return false;
    }
    *error = ErrnoText(n > 0 ? "the line did not fit and was taken back" : "cannot write", err);
    return false;
}

} // namespace

// Makes the missing folders of `folder`, each for the user alone whatever the umask: in a
// folder others can write to, anyone could plant a link or a file at the log's name.
// Folders that exist already are left as they are.
bool MakeFolder(const std::string& folder, std::string* error)
{
    if (folder.empty() || folder == "/") {
        *error = "no folder: neither the XDG variable nor $HOME names one";
        return false;
    }
    fs::path made;
    for (const fs::path& part : fs::path(folder)) {
        made /= part;
        if (part == "/" || part.empty()) {
            continue;
        }
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = ErrnoText("cannot make " + made.string(), errno);
            return false;
        }
    }
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        *error = "cannot make " + folder + ": something other than a folder is in the way";
        return false;
    }
    return true;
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

std::optional<std::string> SaveBackup(const ee::Backup& backup, std::string* error)
{
    const std::string folder = BackupFolder();
    if (!MakeFolder(folder, error)) {
        return std::nullopt;
    }
    const std::string text = ee::FormatBackup(backup);
    const std::string stem = BackupStem(backup);
    std::string temp = folder + "/." + stem + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = ErrnoText("cannot create a file in " + folder, errno);
        return std::nullopt;
    }
    const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    const int writeErr = errno;
    if (::close(fd) != 0 || !written) {
        ::unlink(temp.c_str());
        *error = ErrnoText("cannot write " + temp, written ? errno : writeErr);
        return std::nullopt;
    }
    // A new name every time: two runs in the same second on the same port get -2, -3...
    for (int n = 1; n < kBackupNameTries; ++n) {
        const std::string path = BackupPath(folder, stem, n);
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

namespace {

// Without blocking: a FIFO would otherwise hold the open until a writer came. `flags` adds
// O_NOFOLLOW for the tool's own files.
bool ReadRegularFile(const std::string& path, std::size_t limit, int flags, const FilePieces& piece,
                     std::string* error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | flags);
    if (fd < 0) {
        const int err = errno;
        *error = err == ELOOP && (flags & O_NOFOLLOW) != 0
                     ? path + " is a symbolic link; it is neither written nor read through links"
                     : ErrnoText("cannot open " + path, err);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        *error = ErrnoText("cannot read " + path, err);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = path + " is not a regular file: it is " + util::FileKindText(st.st_mode);
        return false;
    }
    const std::string tooLong =
        path + " is too long: more than " + std::to_string(limit) + " bytes, far beyond any such file";
    if (static_cast<std::uintmax_t>(st.st_size) > limit) {
        ::close(fd);
        *error = tooLong;
        return false;
    }
    std::size_t total = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            *error = ErrnoText("cannot read " + path, err);
            return false;
        }
        if (n == 0) {
            break;
        }
        total += static_cast<std::size_t>(n);
        if (total > limit) {  // it grew while being read
            ::close(fd);
            *error = tooLong;
            return false;
        }
        piece(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    ::close(fd);
    return true;
}

std::optional<std::string> ReadRegularFileWhole(const std::string& path, std::size_t limit, int flags,
                                                std::string* error)
{
    std::string text;
    if (!ReadRegularFile(path, limit, flags, [&text](std::string_view bytes) { text.append(bytes); }, error)) {
        return std::nullopt;
    }
    return text;
}

} // namespace

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit, std::string* error)
{
    return ReadRegularFileWhole(path, limit, 0, error);
}

bool ReadKeptFileInPieces(const std::string& path, std::size_t limit, const FilePieces& piece, std::string* error)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
        return true;
    }
    return ReadRegularFile(path, limit, O_NOFOLLOW, piece, error);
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
    // Never through a link planted at its name, never blocked by a FIFO there; read too,
    // to see whether the last line was left torn.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                          0644);
    if (fd < 0) {
        const int err = errno;
        *error = err == ELOOP ? path + " is a symbolic link; it is neither written nor read through links"
                              : ErrnoText("cannot open " + path, err);
        return false;
    }
    struct stat st {};
    std::string refused;
    if (::fstat(fd, &st) != 0) {
        refused = ErrnoText("cannot read " + path, errno);
    } else if (!S_ISREG(st.st_mode)) {
        refused = path + " is not a regular file: it is " + util::FileKindText(st.st_mode);
    } else if (st.st_uid != ::geteuid()) {
        refused = path + " belongs to another user; it is not written there";
    }
    if (!refused.empty()) {
        *error = refused;
        ::close(fd);
        return false;
    }
    // Runs of this tool take turns, so that a line taken back is this run's own.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    const bool written = AppendWhole(fd, line, error);
    ::close(fd);
    if (!written) {
        *error = path + ": " + *error;
    }
    return written;
}

} // namespace molvex
