/*
 * Tests a path by opening it, then asking the descriptor itself whether it is a folder.
 */
#include "util/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace molvex::util {

bool FileExists(const std::string& path)
{
    // Without O_NONBLOCK a FIFO with no writer would block here.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    const bool isFile = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    ::close(fd);
    return isFile;
}

} // namespace molvex::util
