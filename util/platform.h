#pragma once
// The one seam between the link and the host: the millisecond tick, sleeping,
// waiting for input, and the debug output. Tests install a virtual clock here so
// that long time-outs cost milliseconds, and capture the debug lines.

#include <cstdint>
#include <string_view>

#include "util/cancel_token.h"
#include "util/port_handle.h"

namespace molvex {

class Platform {
public:
    virtual ~Platform() = default;

    // Milliseconds since an arbitrary start; wraps at 2^32.
    virtual std::uint32_t TickCount() = 0;
    virtual void Sleep(std::uint32_t ms) = 0;
    // Sleeps up to `ms`, returning as soon as `port` has input (or a hang-up); at once when
    // it has some already. A virtual clock counts only the time it waited.
    virtual void WaitReadable(PortHandle port, std::uint32_t ms) = 0;
    // Sleeps up to `ms`, returning as soon as `port` can take output (or has hung up).
    // A virtual clock counts only the time it waited.
    virtual void WaitWritable(PortHandle port, std::uint32_t ms) = 0;
    // A short sleep below the millisecond, for the bytes right behind one that arrived to
    // land too, so that one read takes them all. By default nothing: a clock that counts
    // milliseconds lets it pass.
    virtual void SleepMicros(std::uint32_t /*us*/) {}
    // Sleeps `ms`, ending early once `stop` (when given) is raised. By default in short
    // sleeps that look at the token between them, so that a virtual clock runs it.
    virtual void Pause(std::uint32_t ms, const CancelToken* stop);
    virtual void DebugOutput(std::string_view text) = 0;
    // One event of a port's trace, whole, so that lines from two threads never mix: a
    // note such as "COM port closed.\r\n", a text as it was sent, or a line as received.
    // By default written as one debug line: "Send: " or "Receive: ", the text, "\r\n".
    enum class TraceKind { Note, Sent, Received };
    virtual void Trace(TraceKind kind, std::string_view text);
};

// The host's own clock, sleeps, waits and debug output (one file per system).
class SystemPlatform final : public Platform {
public:
    std::uint32_t TickCount() override;
    void Sleep(std::uint32_t ms) override;
    void WaitReadable(PortHandle port, std::uint32_t ms) override;
    void WaitWritable(PortHandle port, std::uint32_t ms) override;
    void SleepMicros(std::uint32_t us) override;
    void Pause(std::uint32_t ms, const CancelToken* stop) override;
    void DebugOutput(std::string_view text) override;
};

// The platform in force; the system one unless a test installed another.
Platform& CurrentPlatform();

// Installs `platform` (nullptr: the system one) and returns the previous one.
// Not meant to be called while another thread is using the link.
Platform* InstallPlatform(Platform* platform);

// Installs a platform for the scope and puts the previous one back.
class ScopedPlatform {
public:
    explicit ScopedPlatform(Platform& platform) : previous_(InstallPlatform(&platform)) {}
    ~ScopedPlatform() { InstallPlatform(previous_); }
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;

private:
    Platform* previous_;
};

// Milliseconds from `start` to `now`, correct across one wrap of the counter.
constexpr std::uint32_t TicksSince(std::uint32_t start, std::uint32_t now)
{
    return now - start;
}

} // namespace molvex
