#include "device_users_unix.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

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

bool HasOpen(pid_t pid, dev_t device)
{
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(fdDir.c_str());
    if (dir == nullptr) {
        return false;  // gone, or not ours to look at
    }
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        struct stat st {};
        const std::string link = fdDir + "/" + entry->d_name;
        if (stat(link.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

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
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return std::nullopt;
    }
    // Our own descriptors are ours to manage: a second port of this program is kept
    // out by the lock.
    const pid_t self = getpid();
    std::optional<DeviceUser> user;
    while (const dirent* entry = readdir(proc)) {
        const std::optional<pid_t> pid = PidOf(entry->d_name);
        if (!pid || *pid == self || !HasOpen(*pid, device)) {
            continue;
        }
        user = DeviceUser{*pid, ProcessName(*pid)};
        break;
    }
    closedir(proc);
    return user;
}

} // namespace molvex
