#pragma once
// Who else has a device open, found through /proc: a program that opened the line
// without asking for any lock is still seen (as far as /proc lets us look).

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace molvex {

struct DeviceUser {
    pid_t pid = 0;
    std::string name; // from /proc/PID/comm; empty when unknown
};

// Another process (not this one) with `device` (a character device number) open, from
// a look through /proc that starts after the call; calls from several threads at once
// share looks.
std::optional<DeviceUser> FindOtherUser(dev_t device);

// One look through /proc: for each of `devices` another process found with it open,
// the lowest pid when several are. `threads` share the look; 0: as many as the number
// of processes calls for.
std::map<dev_t, DeviceUser> FindOtherUsers(std::vector<dev_t> devices, unsigned threads = 0);

// The program name of `pid`, empty when unknown.
std::string ProcessName(pid_t pid);

// "pid 123 (minicom)", or "pid 123" when the name is unknown.
std::string DescribeProcess(pid_t pid, const std::string& name);

} // namespace molvex
