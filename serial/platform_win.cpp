#include "platform.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace molvex {

// The system's 32-bit millisecond tick; it wraps after 49.7 days, which TicksSince allows for.
std::uint32_t SystemPlatform::TickCount()
{
    return static_cast<std::uint32_t>(GetTickCount());
}

void SystemPlatform::Sleep(std::uint32_t ms)
{
    ::Sleep(ms);
}

// The port's reads take only what has arrived, so waiting for input is a plain sleep.
void SystemPlatform::WaitReadable(int /*fd*/, std::uint32_t ms)
{
    ::Sleep(ms);
}

// A write waits for its own completion; between tries there is nothing else to wait on.
void SystemPlatform::WaitWritable(int /*fd*/, std::uint32_t ms)
{
    ::Sleep(ms);
}

// The system's debugger channel, and standard error as on Linux so that the console shows
// the same bytes.
void SystemPlatform::DebugOutput(std::string_view text)
{
    const std::string line(text);
    OutputDebugStringA(line.c_str());
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace molvex
