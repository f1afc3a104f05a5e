#include "app/station/outbox_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "util/system_error.h"

namespace molvex {

bool OutboxLock::Take(const std::string& path, std::string* why)
{
    // The outbox sits beside the station log, in $XDG_STATE_HOME/<tool>/ (else ~/.local/state/<tool>/).
    if (path.empty()) {
        *why = "no outbox: neither $XDG_STATE_HOME nor $HOME names a folder";
        return false;
    }
    const std::string lockPath = path + ".lock";
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        *why = util::SystemErrorText("cannot open " + lockPath, errno);
        return false;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            *why = util::SystemErrorText("cannot lock " + lockPath, errno);
            ::close(fd_);
            fd_ = -1;
            return false;
        }
    }
    return true;
}

OutboxLock::~OutboxLock()
{
    if (fd_ >= 0) {
        ::close(fd_);  // releases the lock
    }
}

bool ReplaceOutboxLines(const std::string& path, const std::vector<std::string>& lines, std::string* error)
{
    if (lines.empty()) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            *error = util::SystemErrorText("cannot remove " + path, errno);
            return false;
        }
        return true;
    }
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = util::SystemErrorText("cannot create " + temp, errno);
        return false;
    }
    std::size_t done = 0;
    bool written = true;
    while (written && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        written = n > 0;
        done += written ? static_cast<std::size_t>(n) : 0;
    }
    written = written && ::fsync(fd) == 0;
    const int err = errno;
    if (::close(fd) != 0 || !written || ::rename(temp.c_str(), path.c_str()) != 0) {
        const int why = written ? errno : err;
        ::unlink(temp.c_str());
        *error = util::SystemErrorText("cannot replace " + path, why);
        return false;
    }
    return true;
}

} // namespace molvex
