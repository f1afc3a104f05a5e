#pragma once
// Port numbers 1..255 name ports COM1..COM255. This module turns a number into a
// device path, for opening a port and for listing the ports that are present.
//
// 1. $MOLVEX_PORTS, when set, names a directory whose entry COMn (a symbolic link
//    to a device or a device node) is port n. It wins over the built-in map.
// 2. Otherwise the built-in map (kPortFamilies) gives every real serial device a
//    number derived from its kernel name, so that it never changes because another
//    device came or went.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace molvex {

inline constexpr int kFirstPortNumber = 1;
inline constexpr int kLastPortNumber = 255;
inline constexpr const char* kPortsEnvVar = "MOLVEX_PORTS";

// One family of kernel device names in the built-in map: index i of the family is
// port firstPort + i.
struct PortFamily {
    const char* prefix;   // kernel name without the index, e.g. "ttyUSB"
    int firstPort;        // port number of index 0
    int count;            // how many indexes map
    bool needsUartCheck;  // legacy UART nodes exist whether or not hardware does
};

inline constexpr std::array<PortFamily, 3> kPortFamilies{{
    {"ttyS", 1, 64, true},
    {"ttyUSB", 65, 96, false},
    {"ttyACM", 161, 95, false},
}};

// "COM%d".
std::string PortName(int number);

// 7, "7", "COM7" or "com7" -> 7; anything else, or a number outside 1..255 -> nullopt.
std::optional<int> ParsePortName(std::string_view text);

// The device path for port `number` when a character device of that name exists, else empty.
std::string ResolvePort(int number);

// Why port `number` has no device, for a person to read (the ports folder cannot be
// read, no such entry, a dangling link, not a serial device, no such device); empty
// when it has one.
std::string PortProblem(int number);

// What is wrong with the ports in force, one line each: an unreadable ports folder,
// COMn entries that lead to no serial device.
std::vector<std::string> PortWarnings();

// The path the port would have, whether or not the device exists now (for messages).
std::string NominalPortPath(int number);

// The device a port's `path` leads to, past any $MOLVEX_PORTS link: what a person looks
// for later. The path itself when it cannot be followed; empty for an empty path.
std::string DeviceBehind(const std::string& path);

struct PortEntry {
    int number = 0;
    std::string devicePath;
    std::string label;  // what the system calls the device, where it says (see PortLabel)
};

// The name the system gives port `number`'s device, where it keeps one (on Windows the
// device's friendly name, else its device object); empty elsewhere.
std::string PortLabel(int number);

// Every present port, in ascending number.
std::vector<PortEntry> ListPorts();

// Existing paths whose changes can make a port come or go, for a watcher. With
// $MOLVEX_PORTS: its directory (until it exists, the nearest directory above it), and
// for every COMn link in it each target along the chain of links with the directory
// that holds it, so that a device vanishing behind a link counts too. Otherwise /dev.
// The answer changes as ports come and go: ask again after each change.
std::vector<std::string> PortWatchPaths();

// A short description of the map in force, for --list-ports and --help.
std::string DescribePortMap();

} // namespace molvex
