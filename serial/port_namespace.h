#pragma once
// Port numbers 1..255 name ports COM1..COM255. This module turns a number into a
// device path, for opening a port and for listing the ports that are present. How a
// number finds its device is each system's own, in its platform file.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace molvex {

inline constexpr int kFirstPortNumber = 1;
inline constexpr int kLastPortNumber = 255;

// "COM%d".
std::string PortName(int number);

// 7, "7", "COM7" or "com7" -> 7; anything else, or a number outside 1..255 -> nullopt.
std::optional<int> ParsePortName(std::string_view text);

// The device path for port `number` when a character device of that name exists, else empty.
std::string ResolvePort(int number);

// True when port `number` has a device; else false, with why in `why` for a person to read.
bool PortHasDevice(int number, std::string* why);

// What is wrong with the ports in force, one line each (a map that leads somewhere no
// serial device is); none when nothing is.
std::vector<std::string> PortWarnings();

// The path the port would have, whether or not the device exists now (for messages).
std::string NominalPortPath(int number);

// The device a port's `path` leads to, past any link: what a person looks for later. The path itself when it cannot be
// followed; empty for an empty path.
std::string DeviceBehind(const std::string& path);

struct PortEntry {
    int number = 0;
    std::string devicePath;
    std::string label; // what the system calls the device, where it says (see PortLabel)
};

// The name the system gives port `number`'s device, where it keeps one; empty where
// it keeps none.
std::string PortLabel(int number);

// Every present port, in ascending number.
std::vector<PortEntry> ListPorts();

// Existing paths whose changes can make a port come or go, for a watcher; none where
// the system announces ports itself. The answer changes as ports come and go: ask
// again after each change.
std::vector<std::string> PortWatchPaths();

// A short description of the map in force, for --list-ports and --help.
std::string DescribePortMap();

} // namespace molvex
