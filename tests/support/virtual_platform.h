#pragma once
// A virtual clock for tests: sleeps and input waits advance the tick count at once
// while costing only a sliver of real time, so a 47 s wait runs in about a second
// and a simulator on another thread still gets to answer. A wait ends as its input
// comes, having advanced the clock only as far as it waited. Debug lines are captured.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "util/platform.h"

namespace molvex::testing {

class VirtualPlatform final : public Platform {
public:
    // `realMicrosPerMs`: real time spent per virtual millisecond.
    explicit VirtualPlatform(std::uint32_t startTick = 1000, std::uint32_t realMicrosPerMs = 20);

    std::uint32_t TickCount() override;
    void Sleep(std::uint32_t ms) override;
    void WaitReadable(int fd, std::uint32_t ms) override;
    void WaitWritable(int fd, std::uint32_t ms) override;
    void DebugOutput(std::string_view text) override;

    void Advance(std::uint32_t ms);
    std::vector<std::string> DebugLines() const;

private:
    void WaitFor(int fd, short events, std::uint32_t ms);

    std::atomic<std::uint32_t> now_;
    std::uint32_t realMicrosPerMs_;
    mutable std::mutex mutex_;
    std::vector<std::string> debug_;
};

using molvex::ScopedPlatform;

} // namespace molvex::testing
