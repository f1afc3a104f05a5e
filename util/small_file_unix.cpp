#include "util/small_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "util/file_kind_unix.h"
#include "util/system_error.h"

namespace molvex::util {

bool ReadRegularFile(const std::string& path, const FileReadRules& rules, const FilePieces& piece, std::string* error)
{
    // Without blocking: a FIFO would otherwise hold the open until a writer came. Nothing
    // here keeps writers out of a file.
    const int fd =
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (rules.noLinks ? O_NOFOLLOW : 0));
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT && rules.absentIsEmpty) {
            return true;
        }
        *error = err == ELOOP && rules.noLinks ? LinkRefusal(path)
                                               : SystemErrorText(std::string(rules.cannotOpen) + " " + path, err);
        return false;
    }
    const auto fail = [&](std::string why) {
        ::close(fd);
        *error = std::move(why);
        return false;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return fail(SystemErrorText("cannot read " + path, errno));
    }
    if (!S_ISREG(st.st_mode)) {
        return fail(path + " is not a regular file: it is " + FileKindText(st.st_mode));
    }
    const std::string tooLong = path + " is too long: more than " + std::to_string(rules.limit) +
                                " bytes, far beyond any " + std::string(rules.kind);
    if (static_cast<std::uintmax_t>(st.st_size) > rules.limit) {
        return fail(tooLong);
    }
    std::size_t total = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return fail(SystemErrorText("cannot read " + path, errno));
        }
        if (n == 0) {
            break;
        }
        total += static_cast<std::size_t>(n);
        if (total > rules.limit) { // it grew while being read
            return fail(tooLong);
        }
        piece(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    ::close(fd);
    return true;
}

namespace {

// Appends `line` and a line feed to the locked file `fd` in one write: whole, or not at
// all. A short write (a full disk) is taken back, so that the next line does not stick to
// half of this one; a line left torn by something else is ended first.
bool AppendWhole(int fd, const std::string& line, std::string* error)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *error = SystemErrorText("cannot read its size", errno);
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
        *error = SystemErrorText("only " + std::to_string(n) + " of " + std::to_string(whole.size()) +
                                     " bytes written, and the part could not be taken back",
                                 errno);
        return false;
    }
    *error = SystemErrorText(n > 0 ? "the line did not fit and was taken back" : "cannot write", err);
    return false;
}

} // namespace

// Each new folder is for the user alone whatever the umask: in a folder others can write
// to, anyone could plant a link or a file at a kept file's name.
bool MakePrivateFolder(const std::string& folder, std::string* error)
{
    if (folder.empty()) {
        *error = "no folder named";
        return false;
    }
    std::filesystem::path made;
    for (const std::filesystem::path& part : std::filesystem::path(folder)) {
        made /= part;
        if (part == "/" || part.empty()) {
            continue;
        }
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = SystemErrorText("cannot make " + made.string(), errno);
            return false;
        }
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        *error = "cannot make " + folder + ": something other than a folder is in the way";
        return false;
    }
    return true;
}

bool AppendWholeLine(const std::string& path, const std::string& line, const LockWait& wait, std::string* error)
{
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (!folder.empty() && !MakePrivateFolder(folder, error)) {
        return false;
    }
    // Never through a link planted at its name, never blocked by a FIFO there; read too,
    // to see whether the last line was left torn.
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) {
        const int err = errno;
        *error = err == ELOOP ? LinkRefusal(path) : SystemErrorText("cannot open " + path, err);
        return false;
    }
    struct stat st {};
    std::string refused;
    if (::fstat(fd, &st) != 0) {
        refused = SystemErrorText("cannot read " + path, errno);
    } else if (!S_ISREG(st.st_mode)) {
        refused = path + " is not a regular file: it is " + FileKindText(st.st_mode);
    } else if (st.st_uid != ::geteuid()) {
        refused = path + " belongs to another user; it is not written there";
    } else if (st.st_nlink > 1) {
        refused = HardLinkRefusal(path);
    }
    if (!refused.empty()) {
        *error = refused;
        ::close(fd);
        return false;
    }
    // Writers take turns, so that a line taken back is this one's own.
    const bool locked = WaitForLock(
        path, wait,
        [fd, &path](std::string* why) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                return LockTry::Taken;
            }
            if (errno == EWOULDBLOCK || errno == EINTR) {
                return LockTry::Busy;
            }
            *why = SystemErrorText("cannot lock " + path, errno);
            return LockTry::Failed;
        },
        error);
    if (!locked) {
        ::close(fd);
        return false;
    }
    const bool written = AppendWhole(fd, line, error);
    ::close(fd);
    if (!written) {
        *error = path + ": " + *error;
    }
    return written;
}

} // namespace molvex::util
