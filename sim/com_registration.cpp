#include "sim/com_registration.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "sim/posix_util.h"

namespace k410sim {

ComRegistration::~ComRegistration()
{
    for (HeldLock& held : locks_) {
        ReleaseLock(held);
    }
}

// Removed while still locked: a simulator that opened the file before its removal finds
// it gone once it has the lock (LockEntry looks), and takes a new one.
void ComRegistration::ReleaseLock(HeldLock& held)
{
    ::unlink(held.path.c_str());
    CloseFd(held.fd);
}

int ComRegistration::LockEntry(const std::string& directory, int number, std::string* error)
{
    {
        std::lock_guard lock(mutex_);
        for (const HeldLock& held : locks_) {
            if (held.number == number) {
                return kLockAlreadyHeld;
            }
        }
    }
    const std::string lockPath = LockPath(directory, number);
    for (;;) {
        int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            SetError(error, ErrnoText("cannot create " + lockPath));
            return kLockFailed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool held = errno == EWOULDBLOCK;
            SetError(error, held ? directory + "/COM" + std::to_string(number) +
                                       " belongs to another simulator that is still running"
                                 : ErrnoText("cannot lock " + lockPath));
            CloseFd(fd);
            return kLockFailed;
        }
        // The lock counts only on the file still under its name: one removed meanwhile by
        // the simulator that held it is given up for a new one.
        struct stat named {};
        struct stat locked {};
        if (::stat(lockPath.c_str(), &named) == 0 && ::fstat(fd, &locked) == 0 && named.st_dev == locked.st_dev &&
            named.st_ino == locked.st_ino) {
            return fd;
        }
        CloseFd(fd);
    }
}

std::string ComRegistration::LockPath(const std::string& directory, int number)
{
    return directory + "/.COM" + std::to_string(number) + ".lock";
}

bool ComRegistration::Register(const std::string& directory, int number, const std::string& device, std::string* error)
{
    const std::string path = directory + "/COM" + std::to_string(number);
    const int lockFd = LockEntry(directory, number, error);
    if (lockFd == kLockFailed) {
        return false;
    }
    struct stat st {};
    const auto fail = [&](std::string text) {
        SetError(error, std::move(text));
        int fd = lockFd;
        CloseFd(fd);
        return false;
    };
    if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        return fail(path + " exists and is not a symbolic link; not replacing it");
    }
    // Built aside and renamed over, so that the name never goes missing meanwhile.
    const std::string temp = directory + "/.COM" + std::to_string(number) + "." + std::to_string(::getpid()) + ".tmp";
    ::unlink(temp.c_str());
    if (::symlink(device.c_str(), temp.c_str()) != 0) {
        return fail(ErrnoText("cannot create a link in " + directory));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const std::string text = ErrnoText("cannot create " + path);
        ::unlink(temp.c_str());
        return fail(text);
    }
    std::lock_guard lock(mutex_);
    links_.push_back(path);
    if (lockFd >= 0) {
        locks_.push_back({number, lockFd, LockPath(directory, number)});
    }
    return true;
}

void ComRegistration::Withdraw(const std::string& device)
{
    std::vector<std::string> links;
    std::vector<HeldLock> locks;
    {
        std::lock_guard lock(mutex_);
        links.swap(links_);
        locks.swap(locks_);
    }
    for (const auto& link : links) {
        char target[256] = {};
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == device) {
            ::unlink(link.c_str());
        }
    }
    for (HeldLock& held : locks) {
        ReleaseLock(held);
    }
}

} // namespace k410sim
