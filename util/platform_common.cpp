#include "util/platform.h"

#include <atomic>
#include <string>

namespace molvex {
namespace {

// Steps of a pause that sleeps: a stop is seen within one.
constexpr std::uint32_t kPauseStepMs = 50;

SystemPlatform g_systemPlatform;
std::atomic<Platform*> g_current{&g_systemPlatform};

} // namespace

void Platform::Pause(std::uint32_t ms, const CancelToken* stop)
{
    while (ms > 0 && (stop == nullptr || !stop->Raised())) {
        const std::uint32_t step = ms < kPauseStepMs ? ms : kPauseStepMs;
        Sleep(step);
        ms -= step;
    }
}

void Platform::Trace(TraceKind kind, std::string_view text)
{
    if (kind == TraceKind::Note) {
        DebugOutput(text);
        return;
    }
    std::string line = kind == TraceKind::Sent ? "Send: " : "Receive: ";
    line += text;
    line += "\r\n";
    DebugOutput(line);
}

Platform& CurrentPlatform()
{
    return *g_current.load(std::memory_order_acquire);
}

Platform* InstallPlatform(Platform* platform)
{
    return g_current.exchange(platform != nullptr ? platform : &g_systemPlatform, std::memory_order_acq_rel);
}

} // namespace molvex
