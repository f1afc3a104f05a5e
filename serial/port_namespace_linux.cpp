#include "port_namespace.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "serial/port_description.h"
#include "serial/port_map_linux.h"
#include "serial/tty_device.h"

namespace molvex {
namespace {

const char* PortsDirectory()
{
    const char* dir = std::getenv(kPortsEnvVar);
    return (dir != nullptr && *dir != '\0') ? dir : nullptr;
}

bool IsCharDevice(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// A ttyS node is created for every possible UART; only one whose sysfs type is
// non-zero has hardware behind it.
bool UartExists(const std::string& kernelName)
{
    std::ifstream type("/sys/class/tty/" + kernelName + "/type");
    int value = 0;
    return type >> value && value != 0;
}

std::string BuiltInPath(int number)
{
    for (const auto& family : kPortFamilies) {
        const int index = number - family.firstPort;
        if (index < 0 || index >= family.count) {
            continue;
        }
        const std::string kernelName = family.prefix + std::to_string(index);
        std::string path = "/dev/" + kernelName;
        if (!IsCharDevice(path)) {
            return {};
        }
        if (family.needsUartCheck && !UartExists(kernelName)) {
            return {};
        }
        return path;
    }
    return {};
}

} // namespace

std::string NominalPortPath(int number)
{
    if (number < kFirstPortNumber || number > kLastPortNumber) {
        return {};
    }
    if (const char* dir = PortsDirectory()) {
        return std::string(dir) + "/" + PortName(number);
    }
    for (const auto& family : kPortFamilies) {
        const int index = number - family.firstPort;
        if (index >= 0 && index < family.count) {
            return "/dev/" + std::string(family.prefix) + std::to_string(index);
        }
    }
    return {};
}

std::string ResolvePort(int number)
{
    if (number < kFirstPortNumber || number > kLastPortNumber) {
        return {};
    }
    if (const char* dir = PortsDirectory()) {
        const std::string path = std::string(dir) + "/" + PortName(number);
        return IsCharDevice(path) ? path : std::string{};
    }
    return BuiltInPath(number);
}

namespace {

// Why `dir` cannot serve as the ports folder; empty when it can.
std::string FolderProblem(const char* dir)
{
    struct stat st {};
    if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || access(dir, R_OK | X_OK) != 0) {
        return std::string(kPortsEnvVar) + "=" + dir + " is not a readable folder";
    }
    return {};
}

// Why an existing or missing entry at `path` is no serial device; empty when it is one.
std::string EntryProblem(const std::string& path)
{
    if (IsCharDevice(path)) {
        return {};
    }
    const std::string kind = tty::NotSerialKind(path);
    if (!kind.empty()) {
        return path + " is not a serial device: it is " + kind;
    }
    return {};
}

} // namespace

// The ports folder cannot be read, no such entry, a dangling link, not a serial
// device, no such device.
bool PortHasDevice(int number, std::string* why)
{
    if (number < kFirstPortNumber || number > kLastPortNumber) {
        *why = "no port " + std::to_string(number) + ": ports are COM" + std::to_string(kFirstPortNumber) + " to COM" +
               std::to_string(kLastPortNumber);
        return false;
    }
    if (!ResolvePort(number).empty()) {
        return true;
    }
    if (const char* dir = PortsDirectory()) {
        if (std::string problem = FolderProblem(dir); !problem.empty()) {
            *why = std::move(problem);
            return false;
        }
        const std::string path = std::string(dir) + "/" + PortName(number);
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) {
            *why = "no such device: no entry " + PortName(number) + " in " + dir;
            return false;
        }
        const std::string problem = EntryProblem(path);
        *why = problem.empty() ? path + " is not a serial device" : problem;
        return false;
    }
    const std::string nominal = NominalPortPath(number);
    struct stat st {};
    if (stat(nominal.c_str(), &st) != 0) {
        *why = "no such device: " + PortName(number) + " would be " + nominal + ", which does not exist";
        return false;
    }
    if (!S_ISCHR(st.st_mode)) {
        *why = nominal + " is not a serial device";
        return false;
    }
    *why = "no such device: " + nominal + " has no serial port behind it";
    return false;
}

// An unreadable ports folder, COMn entries that lead to no serial device.
std::vector<std::string> PortWarnings()
{
    std::vector<std::string> warnings;
    const char* dir = PortsDirectory();
    if (dir == nullptr) {
        return warnings;
    }
    if (std::string problem = FolderProblem(dir); !problem.empty()) {
        warnings.push_back(std::move(problem));
        return warnings;
    }
    for (int n = kFirstPortNumber; n <= kLastPortNumber; ++n) {
        const std::string path = std::string(dir) + "/" + PortName(n);
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) {
            continue;
        }
        if (std::string problem = EntryProblem(path); !problem.empty()) {
            warnings.push_back(std::move(problem));
        }
    }
    return warnings;
}

namespace {

namespace fs = std::filesystem;

// `path` when it is a directory, else the nearest directory above it.
fs::path NearestDirectory(fs::path path)
{
    std::error_code ec;
    while (!fs::is_directory(path, ec)) {
        const fs::path parent = path.parent_path();
        if (parent == path || parent.empty()) {
            return {};
        }
        path = parent;
    }
    return path;
}

// Each hop of the link chain at `link`: the target, when it exists, and its directory.
void AddLinkTargets(const fs::path& link, std::vector<std::string>& paths)
{
    constexpr int kMaxHops = 8; // as far as anyone chains device links; loops end here too
    fs::path current = link;
    std::error_code ec;
    for (int hop = 0; hop < kMaxHops && fs::is_symlink(current, ec); ++hop) {
        fs::path target = fs::read_symlink(current, ec);
        if (ec) {
            return;
        }
        if (target.is_relative()) {
            target = current.parent_path() / target;
        }
        target = target.lexically_normal();
        if (fs::exists(fs::symlink_status(target, ec))) {
            paths.push_back(target.string());
        }
        if (const fs::path directory = NearestDirectory(target.parent_path()); !directory.empty()) {
            paths.push_back(directory.string());
        }
        current = target;
    }
}

} // namespace

// With $MOLVEX_PORTS: its directory (until it exists, the nearest directory above it),
// and for every COMn link in it each target along the chain of links with the
// directory that holds it, so that a device vanishing behind a link counts too.
// Otherwise /dev.
std::vector<std::string> PortWatchPaths()
{
    const char* dir = PortsDirectory();
    if (dir == nullptr) {
        return {"/dev"};
    }
    std::error_code ec;
    const fs::path directory = fs::absolute(dir, ec).lexically_normal();
    std::vector<std::string> paths;
    if (fs::is_directory(directory, ec)) {
        paths.push_back(directory.string());
        for (const auto& entry : fs::directory_iterator(directory, ec)) {
            const std::string name = entry.path().filename().string();
            const std::optional<int> number = name.starts_with("COM") ? ParsePortName(name) : std::nullopt;
            if (number && PortName(*number) == name) {
                AddLinkTargets(entry.path(), paths);
            }
        }
    } else if (const fs::path above = NearestDirectory(directory.parent_path()); !above.empty()) {
        paths.push_back(above.string()); // so that its creation is seen
    }
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

// What sysfs says of the device: its name, serial number, driver and place on the bus.
std::string PortLabel(int number)
{
    const std::optional<PortDevice> device = DescribePortDevice(number);
    return device ? PortDeviceSummary(*device) : std::string();
}

std::string DescribePortMap()
{
    if (const char* dir = PortsDirectory()) {
        return std::string("ports from ") + kPortsEnvVar + "=" + dir + " (entry COMn is port n)";
    }
    std::string text = "built-in map:";
    const char* separator = " ";
    for (const auto& family : kPortFamilies) {
        const int last = family.firstPort + family.count - 1;
        text += separator + std::string(family.prefix) + "0.." + std::to_string(family.count - 1) + " -> COM" +
                std::to_string(family.firstPort) + ".." + std::to_string(last);
        separator = ", ";
    }
    return text;
}

} // namespace molvex
