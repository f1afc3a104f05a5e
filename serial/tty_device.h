#pragma once
// The few calls that meet the Linux tty layer. Everything above works on a file
// descriptor and these results.

#include <cstdint>

namespace molvex::tty {

enum class Result {
    Ok,
    Failed,  // this call did nothing useful; the device is still there
    Gone,    // the device went away (hang-up, unplugged): the port must close
};

// Opens `path` for exclusive use in raw 8N1 at `baud`, with no flow control, and
// raises DTR and RTS where the device has modem lines. Returns the descriptor, or
// -1 when the device is missing, held by another program, or cannot take the settings.
int OpenExclusive(const char* path, std::uint32_t baud);
void CloseDevice(int fd);

// Hands one byte to the device, waiting up to `waitMs` while its queue is full.
Result WriteByte(int fd, std::uint8_t byte, std::uint32_t waitMs);

// Number of received bytes waiting in `*count`.
Result InputQueued(int fd, int* count);

// Reads up to `maxCount` bytes that have already arrived; none (and Ok) when nothing has.
Result ReadSome(int fd, void* buffer, int maxCount, int* got);

// Waits (bounded) until bytes already written have left, then discards unread input.
// Output is never thrown away: on a pseudo-terminal that would destroy bytes the
// other side has not read yet.
void Purge(int fd);

} // namespace molvex::tty
