#pragma once
// How port numbers map to devices here:
//
// 1. $MOLVEX_PORTS, when set, names a directory whose entry COMn (a symbolic link
//    to a device or a device node) is port n. It wins over the built-in map.
// 2. Otherwise the built-in map (kPortFamilies) gives every real serial device a
//    number derived from its kernel name, so that it never changes because another
//    device came or went.

#include <array>

namespace molvex {

inline constexpr const char* kPortsEnvVar = "MOLVEX_PORTS";

// One family of kernel device names in the built-in map: index i of the family is
// port firstPort + i.
struct PortFamily {
    const char* prefix;  // kernel name without the index, e.g. "ttyUSB"
    int firstPort;       // port number of index 0
    int count;           // how many indexes map
    bool needsUartCheck; // legacy UART nodes exist whether or not hardware does
};

inline constexpr std::array<PortFamily, 3> kPortFamilies{{
    {"ttyS", 1, 64, true},
    {"ttyUSB", 65, 96, false},
    {"ttyACM", 161, 95, false},
}};

} // namespace molvex
