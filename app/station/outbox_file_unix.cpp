#include "app/station/outbox_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "util/file_kind_unix.h"
#include "util/small_file.h"
#include "util/system_error.h"

namespace molvex {

bool OutboxLock::Take(const std::string& path, const util::LockWait& wait, std::string* why)
{
    // The outbox sits beside the station log, in $XDG_STATE_HOME/<tool>/ (else ~/.local/state/<tool>/).
    if (path.empty()) {
        *why = "no outbox: neither $XDG_STATE_HOME nor $HOME names a folder";
        return false;
    }
    const std::string lockPath = path + ".lock";
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // Never through a link, never held up by a FIFO. In a folder that cannot be written
    // to, a lock file already there still serves: a lock needs no write.
    constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | kFlags, 0600);
    if (fd < 0 && (errno == EROFS || errno == EACCES)) {
        const int err = errno;
        fd = ::open(lockPath.c_str(), O_RDONLY | kFlags);
        errno = fd < 0 && errno == ENOENT ? err : errno;
    }
    if (fd < 0) {
        *why = errno == ELOOP ? util::LinkRefusal(lockPath) : util::SystemErrorText("cannot open " + lockPath, errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = lockPath + " is not a regular file: it is " + util::FileKindText(st.st_mode);
        ::close(fd);
        return false;
    }
    const bool locked = util::WaitForLock(
        lockPath, wait,
        [fd, &lockPath](std::string* problem) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                return util::LockTry::Taken;
            }
            if (errno == EWOULDBLOCK || errno == EINTR) {
                return util::LockTry::Busy;
            }
            *problem = util::SystemErrorText("cannot lock " + lockPath, errno);
            return util::LockTry::Failed;
        },
        why);
    if (!locked) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

OutboxLock::~OutboxLock()
{
    if (fd_ >= 0) {
        ::close(fd_); // releases the lock
    }
}

bool ReplaceOutbox(const std::string& path, const std::function<bool(const OutboxWriter&, std::string*)>& fill,
                   std::string* error)
{
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = util::SystemErrorText("cannot create " + temp, errno);
        return false;
    }
    std::size_t total = 0;
    int writeErr = 0;
    const OutboxWriter write = [&](std::string_view bytes) {
        while (writeErr == 0 && !bytes.empty()) {
            const ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                writeErr = n < 0 ? errno : ENOSPC;
                break;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
            total += static_cast<std::size_t>(n);
        }
        return writeErr == 0;
    };
    std::string why;
    const bool filled = fill(write, &why);
    if (filled && writeErr == 0 && ::fsync(fd) != 0) {
        writeErr = errno;
    }
    if (::close(fd) != 0 && writeErr == 0) {
        writeErr = errno;
    }
    if (!filled || writeErr != 0) {
        ::unlink(temp.c_str());
        *error = filled ? util::SystemErrorText("cannot replace " + path, writeErr) : why;
        return false;
    }
    if (total == 0) {
        // Nothing waits: no outbox at all.
        ::unlink(temp.c_str());
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            *error = util::SystemErrorText("cannot remove " + path, errno);
            return false;
        }
        return true;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        *error = util::SystemErrorText("cannot replace " + path, err);
        return false;
    }
    return true;
}

} // namespace molvex
