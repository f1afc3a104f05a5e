#include "serial/low_latency_linux.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

#include <map>
#include <mutex>

namespace molvex::tty {
namespace {

// The flags each descriptor had before its low latency was asked; only those that changed.
std::mutex g_savedMutex;
std::map<int, int> g_savedFlags;

constexpr int kLowLatency = static_cast<int>(ASYNC_LOW_LATENCY);

} // namespace

void AskLowLatency(int fd)
{
    serial_struct info{};
    if (ioctl(fd, TIOCGSERIAL, &info) != 0 || (info.flags & kLowLatency) != 0) {
        return;
    }
    const int before = info.flags;
    info.flags |= kLowLatency;
    if (ioctl(fd, TIOCSSERIAL, &info) != 0) {
        return;
    }
    const std::lock_guard lock(g_savedMutex);
    g_savedFlags[fd] = before;
}

void RestoreLatency(int fd)
{
    int before = 0;
    {
        const std::lock_guard lock(g_savedMutex);
        const auto saved = g_savedFlags.find(fd);
        if (saved == g_savedFlags.end()) {
            return;
        }
        before = saved->second;
        g_savedFlags.erase(saved);
    }
    // Only the flag this program set: whatever else changed meanwhile is someone else's.
    serial_struct info{};
    if (ioctl(fd, TIOCGSERIAL, &info) != 0) {
        return; // a device that went away keeps nothing to put back
    }
    info.flags = (info.flags & ~kLowLatency) | (before & kLowLatency);
    ioctl(fd, TIOCSSERIAL, &info);
}

} // namespace molvex::tty
