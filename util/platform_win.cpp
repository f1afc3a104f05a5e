#include "util/platform.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "util/port_wait_win.h"

// GetTickCount, Sleep, and OutputDebugStringA with standard error.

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

namespace {

std::atomic<PortInputWait> g_inputWait{nullptr};

} // namespace

void InstallPortInputWait(PortInputWait wait)
{
    g_inputWait.store(wait, std::memory_order_release);
}

// In the system, woken by the byte: a sleep here would last a whole timer tick.
void SystemPlatform::WaitReadable(PortHandle port, std::uint32_t ms)
{
    if (const PortInputWait wait = g_inputWait.load(std::memory_order_acquire)) {
        wait(port, ms);
        return;
    }
    ::Sleep(ms);
}

// A write waits for its own completion on its own event and never reports a full queue,
// so nothing calls this for a port; it is a plain sleep.
void SystemPlatform::WaitWritable(PortHandle /*port*/, std::uint32_t ms)
{
    ::Sleep(ms);
}

// A sleep lasts at least a timer tick here, and the wait for input already takes what
// queued behind its byte: nothing to do.
void SystemPlatform::SleepMicros(std::uint32_t /*us*/) {}

namespace {

// What a pause waits on: an event that raising its token sets. Kept for the life of the
// process and reused, since a raise on another thread may still set one just after its
// pause has ended (the next user resets it first).
struct PauseWake {
    HANDLE event = nullptr;
    CancelWake wake{};
    bool inUse = false;
};

std::mutex g_wakeMutex;
std::vector<PauseWake*> g_wakes;

void SetWakeEvent(void* event) noexcept
{
    SetEvent(static_cast<HANDLE>(event));
}

PauseWake* TakeWake()
{
    const std::lock_guard lock(g_wakeMutex);
    for (PauseWake* w : g_wakes) {
        if (!w->inUse) {
            w->inUse = true;
            ResetEvent(w->event);
            return w;
        }
    }
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
        return nullptr;
    }
    auto* w = new PauseWake{event, {&SetWakeEvent, event}, true};
    g_wakes.push_back(w);
    return w;
}

void GiveBack(PauseWake* w)
{
    const std::lock_guard lock(g_wakeMutex);
    w->inUse = false;
}

} // namespace

// In one wait that the stop wakes: sleeping in steps would round each step up to a tick.
void SystemPlatform::Pause(std::uint32_t ms, const CancelToken* stop)
{
    if (stop == nullptr) {
        ::Sleep(ms);
        return;
    }
    PauseWake* w = TakeWake();
    if (w == nullptr) {
        Platform::Pause(ms, stop);
        return;
    }
    const CancelWake* previous = stop->SetWake(&w->wake);
    if (!stop->Raised()) {
        WaitForSingleObject(w->event, ms);
    }
    stop->SetWake(previous);
    GiveBack(w);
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
