#include "virtual_platform.h"

#include <poll.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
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

// While nothing is on its way, a wait's virtual milliseconds are taken this many at a time.
constexpr std::uint32_t kQuietSliceMs = 10;

bool ReplyOnItsWay()
{
    return k410sim::AnyReplyDue() || AnyScriptedReplyDue();
}

// The events `fd` has (what the wait is for, or a hang-up) within `waitUs`; 0 when none.
short Ready(int fd, short events, int waitUs)
{
    pollfd p{fd, events, 0};
    const timespec ts = Micros(static_cast<std::uint64_t>(waitUs));
    return ppoll(&p, fd >= 0 ? 1 : 0, &ts, nullptr) > 0 ? p.revents : 0;
}

// The simulated unit answers in real time, and a virtual millisecond costs only a
// sliver of it: on a loaded machine the clock could run past a time-out while the
// unit still has an answer on its way. Time stands still until that answer is out
// (or `fd`, when given, has something for the tool), as for a unit that answers at once.
// Polls, because the units have no way to wake a waiting tool. True when `fd` has it.
bool HoldWhileAReplyIsDue(int fd, short events)
{
    const auto giveUp = std::chrono::steady_clock::now() + kLongestHold;
    while (ReplyOnItsWay() && std::chrono::steady_clock::now() < giveUp) {
        if (Ready(fd, events, 100) != 0) {
            return true;
        }
    }
    return false;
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
    WaitFor(fd, POLLIN, ms);
}

void VirtualPlatform::WaitWritable(int fd, std::uint32_t ms)
{
    WaitFor(fd, POLLOUT, ms);
}

// Ends as `fd` has what it waits for, like the system's wait, with the virtual time it
// took: none when it was there already (a hang-up alone still costs a millisecond, so
// that a loop on it runs out), else the slices that ran out and at least one
// millisecond. While an answer is due the slices are single milliseconds, and time
// stands still between them until the answer is out.
void VirtualPlatform::WaitFor(int fd, short events, std::uint32_t ms)
{
    if (ms == 0 || (Ready(fd, events, 0) & events) != 0) {
        return;
    }
    for (std::uint32_t left = ms; left > 0;) {
        const std::uint32_t slice = std::min(left, ReplyOnItsWay() ? 1U : kQuietSliceMs);
        const auto began = std::chrono::steady_clock::now();
        if (Ready(fd, events, static_cast<int>(slice * realMicrosPerMs_)) != 0) {
            const auto us =
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
            const auto spent = static_cast<std::uint32_t>(us.count() / realMicrosPerMs_) + 1U;
            Advance(std::min(spent, slice));
            return;
        }
        const bool came = HoldWhileAReplyIsDue(fd, events);
        Advance(slice);
        left -= slice;
        if (came) {
            return;
        }
    }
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
