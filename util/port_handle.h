#pragma once
// What an open serial port is known by below the port itself, and what the platform's
// waits take: on Linux the open descriptor; on Windows an index into the serial layer's
// table of open ports (each entry holding the system's handle and the port's two
// overlapped records), never a system handle itself.

namespace molvex {

using PortHandle = int;
inline constexpr PortHandle kNoPort = -1;

} // namespace molvex
