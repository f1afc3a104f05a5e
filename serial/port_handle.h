#pragma once
// What the tty layer knows an open port by: on Linux the open descriptor; on Windows an
// index into the tty layer's table of open ports (each entry holding the system's handle
// and the port's two overlapped records), never a system handle itself.

namespace molvex {

using PortHandle = int;
inline constexpr PortHandle kNoPort = -1;

} // namespace molvex
