#include "virtual_platform.h"

#include <poll.h>
#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

namespace molvex::testing {
namespace {

timespec Micros(std::uint64_t us)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(us / 1000000U);
    ts.tv_nsec = static_cast<long>(us % 1000000U) * 1000L;
    return ts;
}

} // namespace

VirtualPlatform::VirtualPlatform(std::uint32_t startTick, std::uint32_t realMicrosPerMs)
    : now_(startTick), realMicrosPerMs_(realMicrosPerMs)
{
    // The default 50 us of timer slack would dwarf the real time a virtual millisecond costs.
    prctl(PR_SET_TIMERSLACK, 1000UL);
}

std::uint32_t VirtualPlatform::TickCount()
{
    return now_.load();
}

void VirtualPlatform::Advance(std::uint32_t ms)
{
    now_.fetch_add(ms);
}

void VirtualPlatform::Sleep(std::uint32_t ms)
{
    timespec left = Micros(std::uint64_t{ms} * realMicrosPerMs_);
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    Advance(ms);
}

void VirtualPlatform::WaitReadable(int fd, std::uint32_t ms)
{
    pollfd p{fd, POLLIN, 0};
    const timespec ts = Micros(std::uint64_t{ms} * realMicrosPerMs_);
    ppoll(&p, 1, &ts, nullptr);
    Advance(ms);
}

void VirtualPlatform::WaitWritable(int fd, std::uint32_t ms)
{
    pollfd p{fd, POLLOUT, 0};
    const timespec ts = Micros(std::uint64_t{ms} * realMicrosPerMs_);
    ppoll(&p, 1, &ts, nullptr);
    Advance(ms);
}

void VirtualPlatform::DebugOutput(std::string_view text)
{
    const std::lock_guard lock(mutex_);
    debug_.emplace_back(text);
}

std::vector<std::string> VirtualPlatform::DebugLines() const
{
    const std::lock_guard lock(mutex_);
    return debug_;
}

} // namespace molvex::testing
