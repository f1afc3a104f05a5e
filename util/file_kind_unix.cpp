/*
 * Names a file's kind by testing the mode's type bits one kind at a time; a regular file has no
 * branch, so its mode also reaches the last return.
 */
#include "util/file_kind_unix.h"

#include <sys/stat.h>

namespace molvex::util {

std::string FileKindText(unsigned int mode)
{
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISLNK(mode)) {
        return "a symbolic link";
    }
    return "not a regular file";
}

} // namespace molvex::util
