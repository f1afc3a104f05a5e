#include "device_users_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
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

// kthreadd and its children: the kernel's threads, and now and then a helper program the
// kernel starts. Empty when pid 2 is not the kernel's (another pid namespace).
std::vector<pid_t> KernelChildren()
{
    std::vector<pid_t> pids;
    std::ifstream stat("/proc/2/stat");
    std::string pid;
    std::string name;
    std::string state;
    long parent = -1;
    if (!(stat >> pid >> name >> state >> parent) || name != "(kthreadd)" || parent != 0) {
        return pids;
    }
    std::ifstream children("/proc/2/task/2/children");
    pids.push_back(2);
    for (long child = 0; children >> child;) {
        pids.push_back(static_cast<pid_t>(child));
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

// A kernel thread has no program (its exe link is missing) and holds no descriptors.
bool IsKernelThread(int proc, pid_t pid)
{
    char path[32];
    char target[1];
    std::snprintf(path, sizeof path, "%d/exe", static_cast<int>(pid));
    return readlinkat(proc, path, target, sizeof target) < 0 && errno == ENOENT;
}

// The processes to look at: every pid in /proc but ours and the kernel's threads, in
// the order /proc gives them (rising). With the kernel's threads (about half of a quiet
// machine's pids) told by one look at a link rather than a folder's open, read and
// close.
std::vector<pid_t> ProcessesToLook(int proc)
{
    const std::vector<pid_t> kernel = KernelChildren();
    // Our own descriptors are ours to manage: a second port of this program is kept
    // out by the lock.
    const pid_t self = getpid();
    std::vector<pid_t> pids;
    ForEachEntry(proc, [&](const char* name) {
        const std::optional<pid_t> pid = PidOf(name);
        if (pid && *pid != self &&
            !(std::binary_search(kernel.begin(), kernel.end(), *pid) && IsKernelThread(proc, *pid))) {
            pids.push_back(*pid);
        }
        return true;
    });
    return pids;
}

// Who of `pids` holds which of `devices` (sorted), the first of them found for each.
// Each descriptor is looked at relative to its process's folder, so that a look costs one
// lookup a descriptor rather than a path from /proc each time.
std::map<dev_t, DeviceUser> LookThrough(int proc, const pid_t* pids, std::size_t count,
                                        const std::vector<dev_t>& devices)
{
    std::map<dev_t, DeviceUser> users;
    char folder[32];
    for (std::size_t i = 0; i < count && users.size() < devices.size(); ++i) {
        std::snprintf(folder, sizeof folder, "%d/fd", static_cast<int>(pids[i]));
        const int fds = openat(proc, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fds < 0) {
            continue; // gone, or not ours to look at
        }
        ForEachEntry(fds, [&](const char* fd) {
            struct stat st {};
            if (fstatat(fds, fd, &st, 0) != 0) {
                // Refused for one descriptor is refused for all of the process's.
                return errno != EACCES && errno != EPERM;
            }
            if (S_ISCHR(st.st_mode) && std::binary_search(devices.begin(), devices.end(), st.st_rdev) &&
                !users.contains(st.st_rdev)) {
                users.emplace(st.st_rdev, DeviceUser{pids[i], ProcessName(pids[i])});
            }
            return users.size() < devices.size();
        });
        close(fds);
    }
    return users;
}

// Above this many processes a look is shared out among threads, so that a crowded
// machine's look takes a fraction of its time; below it the threads' start would cost
// more than they save.
constexpr std::size_t kProcessesForOneThread = 256;
constexpr unsigned kMostLookThreads = 8;

} // namespace

std::map<dev_t, DeviceUser> FindOtherUsers(std::vector<dev_t> devices, unsigned threads)
{
    std::sort(devices.begin(), devices.end());
    std::map<dev_t, DeviceUser> users;
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) {
        return users;
    }
    const std::vector<pid_t> pids = ProcessesToLook(proc);
    if (threads == 0) {
        const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
        threads = static_cast<unsigned>(
            std::min<std::size_t>({pids.size() / kProcessesForOneThread + 1, cores, kMostLookThreads}));
    }
    // Each part a run of rising pids, the first looked through by this thread; for each
    // device the lowest holder found wins, as a look by one thread would have found it
    // first. A part whose thread cannot be started is looked through here.
    threads = std::max(1U, threads);
    std::vector<std::map<dev_t, DeviceUser>> found(threads);
    std::vector<std::thread> workers;
    const std::size_t share = (pids.size() + threads - 1) / threads;
    const auto look = [&](unsigned part) {
        const std::size_t from = std::min(pids.size(), part * share);
        found[part] = LookThrough(proc, pids.data() + from, std::min(pids.size() - from, share), devices);
    };
    for (unsigned part = 1; part < threads; ++part) {
        try {
            workers.emplace_back(look, part);
        } catch (const std::system_error&) {
            look(part);
        }
    }
    look(0);
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (const auto& part : found) {
        for (const auto& [device, user] : part) {
            users.emplace(device, user); // an earlier part's holder stays
        }
    }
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
    std::vector<dev_t> wanted_;       // asked for since the running look began
    std::map<dev_t, Answer> answers_; // each device's answer from the latest look that asked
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
