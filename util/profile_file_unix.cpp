#include "util/profile_file_unix.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/small_file.h"
#include "util/system_error.h"

namespace molvex::util {
namespace {

// write may take only part of the text or be interrupted by a signal, so it goes on from `done`
// until all is out.
bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string OwnFileRefusal(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return errno == ENOENT ? std::string() : SystemErrorText("cannot look at " + path, errno);
    }
    if (S_ISLNK(st.st_mode)) {
        return LinkRefusal(path);
    }
    if (st.st_nlink > 1) {
        return path + " has other names (hard links); it is not written, so that they are not";
    }
    if (st.st_uid != ::geteuid()) {
        return path + " belongs to another user; it is not written there";
    }
    return {};
}

bool ReplaceProfileFile(const std::string& path, const std::string& bytes, std::string* error)
{
    struct stat old {};
    const bool existed = ::stat(path.c_str(), &old) == 0;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        *error = SystemErrorText("cannot create a file beside " + path, errno);
        return false;
    }
    bool ok = WriteAll(fd, bytes) && (!existed || ::fchmod(fd, old.st_mode & 07777) == 0) && ::fsync(fd) == 0;
    const int writeErrno = errno;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        *error = SystemErrorText("cannot write " + temp, writeErrno);
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        *error = SystemErrorText("cannot replace " + path, errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace molvex::util
