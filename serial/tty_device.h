#pragma once
// The few calls that meet the system's serial devices, one file per system.
// Everything above works on a port handle (util/port_handle.h) and these results.

#include <cstdint>
#include <string>

#include "util/port_handle.h"

namespace molvex {
class UucpLock;
}

namespace molvex::tty {

enum class Result {
    Ok,
    Failed, // this call did nothing useful; the device is still there
    Full,   // the device's output queue has no room now
    Gone,   // the device went away (hang-up, unplugged): the port must close
};

// Opens `path` for exclusive use in raw 8N1 at `baud`, with no flow control, and
// raises DTR and RTS where the device has modem lines. Exclusive by every convention
// serial programs on the system follow, the lock other terminal programs look for
// taken into `lock`. Returns the port's handle, or kNoPort with the reason in `why` when the
// device is missing, not a serial device, not ours to open, held by another program,
// or cannot take the settings; nothing is left held or set then.
PortHandle OpenExclusive(const char* path, std::uint32_t baud, UucpLock& lock, std::string* why);
// The device `port` is open on, as the system names it (past every link); empty when unknown.
std::string OpenedDevice(PortHandle port);
// Gives up exclusive use and closes.
void CloseDevice(PortHandle port);

// What kind of thing `path` is when it is not a serial device ("a directory", ...);
// empty when it is a character device.
std::string NotSerialKind(const std::string& path);

// Hands one byte to the device without waiting; Full when its queue has no room.
Result WriteByte(PortHandle port, std::uint8_t byte);

// Number of received bytes waiting in `*count`.
Result InputQueued(PortHandle port, int* count);

// Reads up to `maxCount` bytes that have already arrived; none (and Ok) when nothing has.
Result ReadSome(PortHandle port, void* buffer, int maxCount, int* got);

// Waits (bounded) until bytes already written have left, then discards unread input.
// Output is never thrown away: on a pseudo-terminal that would destroy bytes the
// other side has not read yet. `wroteSince` false: nothing was written since the last
// purge, so there is nothing to wait for.
void Purge(PortHandle port, bool wroteSince);

} // namespace molvex::tty
