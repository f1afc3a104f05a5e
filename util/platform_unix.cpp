#include "util/platform.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

// CLOCK_MONOTONIC, nanosleep, poll and standard error.

namespace molvex {
namespace {

timespec MsToTimespec(std::uint32_t ms)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ms / 1000U);
    ts.tv_nsec = static_cast<long>(ms % 1000U) * 1000000L;
    return ts;
}

} // namespace

std::uint32_t SystemPlatform::TickCount()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000U + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000U;
    return static_cast<std::uint32_t>(ms);
}

void SystemPlatform::Sleep(std::uint32_t ms)
{
    timespec left = MsToTimespec(ms);
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void SystemPlatform::WaitReadable(PortHandle fd, std::uint32_t ms)
{
    pollfd p{fd, POLLIN, 0};
    const timespec ts = MsToTimespec(ms);
    // A closed descriptor (fd < 0) is ignored by ppoll, which then just sleeps.
    ppoll(&p, 1, &ts, nullptr);
}

void SystemPlatform::WaitWritable(PortHandle fd, std::uint32_t ms)
{
    pollfd p{fd, POLLOUT, 0};
    const timespec ts = MsToTimespec(ms);
    ppoll(&p, 1, &ts, nullptr);
}

void SystemPlatform::SleepMicros(std::uint32_t us)
{
    timespec left{static_cast<time_t>(us / 1000000U), static_cast<long>(us % 1000000U) * 1000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// nanosleep keeps its time, so the sleeping steps cost nothing here.
void SystemPlatform::Pause(std::uint32_t ms, const CancelToken* stop)
{
    Platform::Pause(ms, stop);
}

void SystemPlatform::DebugOutput(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace molvex
