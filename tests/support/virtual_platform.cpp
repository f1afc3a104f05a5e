#include "virtual_platform.h"

#include <poll.h>
#include <sys/prctl.h>
#include <time.h>

#include <cerrno>
#include <chrono>

#include "sim/replies_due.h"
#include "tests/support/pty_pair.h"

namespace molvex::testing {
namespace {

// However long a loaded machine keeps a simulated unit from answering, a wait ends
// after this much real time: a unit that never answers must not hang the test.
constexpr auto kLongestHold = std::chrono::seconds(10);

timespec Micros(std::uint64_t us)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(us / 1000000U);
    ts.tv_nsec = static_cast<long>(us % 1000000U) * 1000L;
    return ts;
}

// The simulated unit answers in real time, and a virtual millisecond costs only a
// sliver of it: on a loaded machine the clock could run past a time-out while the
// unit still has an answer on its way. Time stands still until that answer is out
// (or `fd`, when given, has something for the tool), as for a unit that answers at once.
// Polls, because the units have no way to wake a waiting tool.
void HoldWhileAReplyIsDue(int fd, short events)
{
    const auto giveUp = std::chrono::steady_clock::now() + kLongestHold;
    while ((k410sim::AnyReplyDue() || AnyScriptedReplyDue()) && std::chrono::steady_clock::now() < giveUp) {
        pollfd p{fd, events, 0};
        const timespec step = Micros(100);
        if (ppoll(&p, fd >= 0 ? 1 : 0, &step, nullptr) > 0) {
            return;
        }
    }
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
    HoldWhileAReplyIsDue(-1, 0);
    Advance(ms);
}

void VirtualPlatform::WaitReadable(int fd, std::uint32_t ms)
{
    pollfd p{fd, POLLIN, 0};
    const timespec ts = Micros(std::uint64_t{ms} * realMicrosPerMs_);
    if (ppoll(&p, 1, &ts, nullptr) == 0) {
        HoldWhileAReplyIsDue(fd, POLLIN);
    }
    Advance(ms);
}

void VirtualPlatform::WaitWritable(int fd, std::uint32_t ms)
{
    pollfd p{fd, POLLOUT, 0};
    const timespec ts = Micros(std::uint64_t{ms} * realMicrosPerMs_);
    if (ppoll(&p, 1, &ts, nullptr) == 0) {
        HoldWhileAReplyIsDue(fd, POLLOUT);
    }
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
