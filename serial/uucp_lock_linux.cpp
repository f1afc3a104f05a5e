#include "uucp_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "serial/device_users_linux.h"
#include "serial/uucp_lock_linux.h"

namespace molvex {
namespace {

std::string LockDirectory()
{
    const char* dir = std::getenv(kLockDirEnvVar);
    return (dir != nullptr && *dir != '\0') ? dir : kDefaultLockDir;
}

// The pid a lock file names, or 0 when it names none that can be read.
pid_t ReadHolder(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return 0;
    }
    char text[32] = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) {
        return 0;
    }
    // Ten characters and a line feed by convention; some programs write a binary int.
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end != text && value > 0 && value < 0x40000000L) {
        return static_cast<pid_t>(value);
    }
    if (n == static_cast<ssize_t>(sizeof(int))) {
        int binary = 0;
        std::memcpy(&binary, text, sizeof binary);
        return binary > 0 ? static_cast<pid_t>(binary) : 0;
    }
    return 0;
}

bool Alive(pid_t pid)
{
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

} // namespace

// LCK.. and the name under /dev with '/' as '_'.
std::string UucpLock::LockPathFor(const std::string& devicePath)
{
    std::error_code ec;
    std::filesystem::path device = std::filesystem::canonical(devicePath, ec);
    if (ec) {
        device = devicePath;
    }
    std::string name = device.filename().string();
    const std::string text = device.string();
    if (text.starts_with("/dev/")) {
        name = text.substr(5);
        for (char& c : name) {
            if (c == '/') {
                c = '_';
            }
        }
    }
    return LockDirectory() + "/LCK.." + name;
}

UucpLock::Outcome UucpLock::Acquire(const std::string& devicePath, std::string* why)
{
    Release();
    const std::string path = LockPathFor(devicePath);
    char content[16];
    std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(getpid()));

    // Written aside in full, then linked into place: link fails when the name exists,
    // so no other program ever sees a half-written lock or takes it at the same time.
    const std::string temp = path + ".tmp" + std::to_string(getpid());
    unlink(temp.c_str());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return Outcome::Unavailable;
    }
    const bool written = write(fd, content, 11) == 11;
    close(fd);
    if (!written) {
        unlink(temp.c_str());
        return Outcome::Unavailable;
    }
    Outcome outcome = Outcome::Unavailable;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (link(temp.c_str(), path.c_str()) == 0) {
            path_ = path;
            outcome = Outcome::Taken;
            break;
        }
        if (errno != EEXIST) {
            break;
        }
        const pid_t holder = ReadHolder(path);
        if (holder == getpid()) {
            // A lock of ours from a port of this program that was not closed; the
            // device's own lock decides between the two.
            path_ = path;
            outcome = Outcome::Taken;
            break;
        }
        if (Alive(holder)) {
            if (why != nullptr) {
                *why = "held by another program: " + DescribeProcess(holder, ProcessName(holder)) + " (lock file " +
                       path + ")";
            }
            outcome = Outcome::Held;
            break;
        }
        // Its holder has died (or it names nobody): stale, taken over.
        unlink(path.c_str());
    }
    unlink(temp.c_str());
    return outcome;
}

void UucpLock::Release()
{
    if (path_.empty()) {
        return;
    }
    if (ReadHolder(path_) == getpid()) {
        unlink(path_.c_str());
    }
    path_.clear();
}

} // namespace molvex
