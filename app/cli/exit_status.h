#pragma once
// The exit statuses the console programs share, and the one a stopping signal gives.

namespace molvex::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitStopped = 1; // the run stopped with one of its messages
inline constexpr int kExitUsage = 2;   // bad usage, or input refused before anything was sent

// What a shell reports for a program that a signal ended; used as well when the program
// finished its exchange after the signal and ends by itself.
constexpr int ExitStatusForSignal(int signalNumber)
{
    return 128 + signalNumber;
}

} // namespace molvex::cli
