#include "device_users_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

namespace molvex {
namespace {

// A /proc entry that names a process: digits only.
std::optional<pid_t> PidOf(const char* name)
{
    if (*name == '\0') {
        return std::nullopt;
    }
    long value = 0;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || value > 100000000L) {
            return std::nullopt;
        }
        value = value * 10 + (*c - '0');
    }
    return static_cast<pid_t>(value);
}

// The entries of the folder open on `dir`, a buffer at a time, while `each` returns true.
// getdents64 itself: readdir would copy each name once more for nothing. /proc fills a
// buffer until no further entry fits, so one with room for another was the last.
struct DirEntry64 {
    std::uint64_t ino;
    std::int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

// A name of up to 255 bytes, its zero and the record's header, rounded up to eight.
constexpr std::size_t kLongestEntry = 288;

template <typename Each>
void ForEachEntry(int dir, Each each)
{
    alignas(8) std::array<char, 16384> buffer{};
    for (;;) {
        const long n = syscall(SYS_getdents64, dir, buffer.data(), buffer.size());
        if (n <= 0) {
            return;
        }
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const DirEntry64*>(buffer.data() + at);
            at += entry->reclen;
            if (entry->name[0] != '.' && !each(entry->name)) {
                return;
            }
        }
        if (static_cast<std::size_t>(n) + kLongestEntry <= buffer.size()) {
            return;
        }
    }
}

} // namespace

// Each descriptor is looked at relative to its process's folder, so that a look costs one
// lookup a descriptor rather than a path from /proc each time.
std::map<dev_t, DeviceUser> FindOtherUsers(std::vector<dev_t> devices)
{
    std::sort(devices.begin(), devices.end());
    std::map<dev_t, DeviceUser> users;
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) {
        return users;
    }
    // Our own descriptors are ours to manage: a second port of this program is kept
    // out by the lock.
    const pid_t self = getpid();
    ForEachEntry(proc, [&](const char* name) {
        const std::optional<pid_t> pid = PidOf(name);
        if (!pid || *pid == self) {
            return true;
        }
        const int fds = openat(proc, (std::string(name) + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fds < 0) {
            return true;  // gone, or not ours to look at
        }
        ForEachEntry(fds, [&](const char* fd) {
            struct stat st {};
            if (fstatat(fds, fd, &st, 0) == 0 && S_ISCHR(st.st_mode) &&
                std::binary_search(devices.begin(), devices.end(), st.st_rdev) && !users.contains(st.st_rdev)) {
                users.emplace(st.st_rdev, DeviceUser{*pid, ProcessName(*pid)});
            }
            return users.size() < devices.size();
        });
        close(fds);
        return users.size() < devices.size();
    });
    close(proc);
    return users;
}

namespace {

// Looks shared by the opens that ask at the same time (the units of a batch): each asks
// for the first look that starts after it asked, and one look answers for every device
// asked for by then, so that a batch's opens cost a look or two rather than one each.
class SharedLooks {
public:
    std::optional<DeviceUser> Find(dev_t device)
    {
        std::unique_lock lock(mutex_);
        wanted_.push_back(device);
        const std::uint64_t mine = started_ + 1;
        while (finished_ < mine) {
            if (running_) {
                done_.wait(lock);
                continue;
            }
            running_ = true;
            const std::uint64_t look = ++started_;
            std::vector<dev_t> devices;
            devices.swap(wanted_);
            lock.unlock();
            std::map<dev_t, DeviceUser> users = FindOtherUsers(devices);
            lock.lock();
            for (const dev_t d : devices) {
                const auto found = users.find(d);
                answers_[d] = Answer{look, found == users.end() ? std::nullopt : std::optional(found->second)};
            }
            finished_ = look;
            running_ = false;
            done_.notify_all();
        }
        return answers_[device].user;
    }

private:
    struct Answer {
        std::uint64_t look = 0;
        std::optional<DeviceUser> user;
    };

    std::mutex mutex_;
    std::condition_variable done_;
    bool running_ = false;
    std::uint64_t started_ = 0;
    std::uint64_t finished_ = 0;
    std::vector<dev_t> wanted_;           // asked for since the running look began
    std::map<dev_t, Answer> answers_;     // each device's answer from the latest look that asked
};

SharedLooks g_looks;

} // namespace

std::string ProcessName(pid_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

std::string DescribeProcess(pid_t pid, const std::string& name)
{
    std::string text = "pid " + std::to_string(pid);
    if (!name.empty()) {
        text += " (" + name + ")";
    }
    return text;
}

std::optional<DeviceUser> FindOtherUser(dev_t device)
{
    return g_looks.Find(device);
}

} // namespace molvex
