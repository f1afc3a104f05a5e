#pragma once
// What the simulator's files share about system calls: the reason a call failed, as
// text for the caller, and closing a descriptor once.

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

namespace k410sim {

inline void SetError(std::string* error, std::string text)
{
    if (error != nullptr) {
        *error = std::move(text);
    }
}

inline std::string ErrnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

inline void CloseFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace k410sim
