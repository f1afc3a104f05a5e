/*
 * Keeps the process-wide pointer to the platform in force and turns trace events into debug
 * output.
 */
#include "platform.h"

#include <atomic>
#include <string>

namespace molvex {
namespace {

SystemPlatform g_systemPlatform;
std::atomic<Platform*> g_current{&g_systemPlatform};

} // namespace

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
    // Null is replaced by the system platform here, so the stored pointer is never null and
    // CurrentPlatform can dereference it unchecked.
    return g_current.exchange(platform != nullptr ? platform : &g_systemPlatform, std::memory_order_acq_rel);
}

} // namespace molvex
