#pragma once
// Low latency asked of the driver while a port is held: a USB adapter otherwise holds
// each short reply back until its latency timer runs out (16 ms on an FTDI chip), which
// on a run of some seventy exchanges adds more than a second.

namespace molvex::tty {

// Sets the port's low-latency flag where the driver has one; a driver or a
// pseudo-terminal that has none, or refuses, is left as it is.
void AskLowLatency(int fd);
// Puts the port's flags back as they were before AskLowLatency, so that the adapter is
// as it was for the next program; nothing when AskLowLatency changed nothing.
void RestoreLatency(int fd);

} // namespace molvex::tty
