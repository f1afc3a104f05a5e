#include "tty_device.h"

#include <windows.h>
#include <mmsystem.h>

#include <memory>
#include <mutex>
#include <vector>

#include "serial/input_wait_win.h"
#include "serial/open_error_win.h"
#include "util/platform.h"
#include "util/port_wait_win.h"
#include "util/system_error.h"

// The Windows serial calls behind the port-handle interface: a handle is an index into
// a table of open ports, each with its handle and its two overlapped records.

namespace molvex::tty {
namespace {

// How long one byte may take to be handed to the driver, and how long the driver may
// take with it.
constexpr DWORD kWriteWaitMs = 1000;
constexpr DWORD kWriteTotalTimeoutMs = 50;
// How long a read of bytes the driver already holds may take to complete.
constexpr DWORD kReadWaitMs = 50;
// The driver's own bound on a read: one that waits for a byte ends by then at the latest.
// Reads of bytes already queued complete at once. (A read that returns at once with
// nothing, MAXDWORD/0/0, cannot wait for a byte; MAXDWORD/MAXDWORD/N, which can, never
// completes under Wine; 0/0/N does both here and there.)
constexpr DWORD kReadTotalTimeoutMs = 1000;
constexpr double kBitsPerByte = 10.0;
constexpr DWORD kQueueSize = 10000;
// How long a purge waits for written bytes to leave.
constexpr std::uint32_t kDrainWaitMs = 1000;

struct Device {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::string path; // as opened: the device namespace has no way back from a handle
    OVERLAPPED read{};
    OVERLAPPED write{};
    // The byte being written; it must outlive the write, which may still be in the driver.
    std::uint8_t outByte = 0;
    // A byte that a wait for input read: the head of the input queue.
    std::uint8_t aheadByte = 0;
    bool ahead = false;
    std::uint32_t baud = 0;
};

std::mutex g_mutex;
std::vector<std::unique_ptr<Device>> g_devices;

Device* Find(PortHandle port)
{
    const std::lock_guard lock(g_mutex);
    if (port < 0 || static_cast<std::size_t>(port) >= g_devices.size()) {
        return nullptr;
    }
    return g_devices[static_cast<std::size_t>(port)].get();
}

PortHandle Register(std::unique_ptr<Device> device)
{
    const std::lock_guard lock(g_mutex);
    for (std::size_t i = 0; i < g_devices.size(); ++i) {
        if (!g_devices[i]) {
            g_devices[i] = std::move(device);
            return static_cast<PortHandle>(i);
        }
    }
    g_devices.push_back(std::move(device));
    return static_cast<PortHandle>(g_devices.size() - 1);
}

void Release(Device& device)
{
    for (OVERLAPPED* o : {&device.read, &device.write}) {
        if (o->hEvent != nullptr) {
            CloseHandle(o->hEvent);
            o->hEvent = nullptr;
        }
    }
    if (device.handle != INVALID_HANDLE_VALUE) {
        CloseHandle(device.handle);
        device.handle = INVALID_HANDLE_VALUE;
    }
}

// Errors with which the system tells that the device has gone: access denied (a USB
// adapter pulled), and what a hung-up line gives (not ready, broken pipe) or a removed
// device (bad command, not connected).
bool IsGoneError(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_NOT_READY || error == ERROR_BROKEN_PIPE ||
           error == ERROR_BAD_COMMAND || error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_DEVICE_REMOVED ||
           error == ERROR_INVALID_HANDLE;
}

Result FailureOf(DWORD error)
{
    return IsGoneError(error) ? Result::Gone : Result::Failed;
}

// Waits for `o` to finish, at most `waitMs`; an operation still running then is
// cancelled and waited for, so that it never transfers into storage after the call.
// True when it completed; `done` holds what it transferred either way.
bool Finish(Device& device, OVERLAPPED& o, DWORD waitMs, DWORD* done, DWORD* error)
{
    *done = 0;
    *error = ERROR_SUCCESS;
    if (WaitForSingleObject(o.hEvent, waitMs) != WAIT_OBJECT_0) {
        CancelIoEx(device.handle, &o);
        GetOverlappedResult(device.handle, &o, done, TRUE);
        *error = ERROR_TIMEOUT;
        return false;
    }
    if (!GetOverlappedResult(device.handle, &o, done, FALSE)) {
        *error = GetLastError();
        return false;
    }
    return true;
}

bool Configure(HANDLE handle, std::uint32_t baud)
{
    COMMTIMEOUTS timeouts{};
    // Reads are given only what has already arrived, so they complete at once; the wait
    // for input reads one byte and ends when it comes (or at the constant).
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = kReadTotalTimeoutMs;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = kWriteTotalTimeoutMs;
    SetCommTimeouts(handle, &timeouts);

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb)) {
        return false;
    }
    dcb.BaudRate = baud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.EofChar = 0;
    return SetCommState(handle, &dcb) && SetupComm(handle, kQueueSize, kQueueSize);
}

} // namespace

std::string OpenErrorText(const std::string& path, std::uint32_t error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_UNIT:
    case ERROR_NOT_READY:
        return "no such device: " + path;
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return path + " is held by another program";
    case ERROR_ACCESS_DENIED:
        // What Windows says of a port that another program has open, and of one this user may not use.
        return "access denied on " + path + ": another program has the port open, or this user may not use it";
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
        return path + " is not a serial device";
    default:
        return "cannot open " + path + ": " + util::SystemErrorText(error);
    }
}

// The system does not say what an arbitrary path is; a failed open says enough.
std::string NotSerialKind(const std::string& /*path*/)
{
    return {};
}

// A port opened without sharing is exclusive by itself: no lock to take.
int OpenExclusive(const char* path, std::uint32_t baud, UucpLock& /*lock*/, std::string* why)
{
    // Without sharing the open is exclusive: a second opener is refused by the system.
    HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (why != nullptr) {
            *why = OpenErrorText(path, error);
        }
        return -1;
    }
    auto device = std::make_unique<Device>();
    device->handle = handle;
    device->path = path;
    device->baud = baud;
    device->read.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    device->write.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (GetFileType(handle) != FILE_TYPE_CHAR) {
        if (why != nullptr) {
            *why = std::string(path) + " is not a serial device";
        }
        Release(*device);
        return -1;
    }
    if (!Configure(handle, baud)) {
        const DWORD error = GetLastError();
        if (why != nullptr) {
            // A device that has no line state to read is no serial port.
            *why = std::string(path) + " cannot be set up for " + std::to_string(baud) +
                   " baud, 8N1: " + util::SystemErrorText(error);
        }
        Release(*device);
        return -1;
    }
    if (device->read.hEvent == nullptr || device->write.hEvent == nullptr) {
        if (why != nullptr) {
            *why = std::string("cannot open ") + path + ": " + util::SystemErrorText(GetLastError());
        }
        Release(*device);
        return -1;
    }
    // The purge's wait for output to leave sleeps, and a time-out ends on the timer: by
    // default each lasts whole timer ticks of 15.625 ms. Raised while a port is open, that
    // is for a run, and lowered again when it closes.
    timeBeginPeriod(1);
    // The platform's wait for input is this table's: it reads the port's next byte.
    InstallPortInputWait(&WaitForInput);
    return Register(std::move(device));
}

std::string OpenedDevice(PortHandle port)
{
    const std::lock_guard lock(g_mutex);
    if (port < 0 || static_cast<std::size_t>(port) >= g_devices.size() || !g_devices[static_cast<std::size_t>(port)]) {
        return {};
    }
    return g_devices[static_cast<std::size_t>(port)]->path;
}

void CloseDevice(PortHandle port)
{
    std::unique_ptr<Device> device;
    {
        const std::lock_guard lock(g_mutex);
        if (port < 0 || static_cast<std::size_t>(port) >= g_devices.size()) {
            return;
        }
        device = std::move(g_devices[static_cast<std::size_t>(port)]);
    }
    if (device) {
        Release(*device);
        timeEndPeriod(1);
    }
}

Result WriteByte(PortHandle port, std::uint8_t byte)
{
    Device* device = Find(port);
    if (device == nullptr) {
        return Result::Gone;
    }
    device->outByte = byte;
    ResetEvent(device->write.hEvent);
    if (WriteFile(device->handle, &device->outByte, 1, nullptr, &device->write)) {
        return Result::Ok;
    }
    DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) {
        return FailureOf(error);
    }
    DWORD done = 0;
    if (Finish(*device, device->write, kWriteWaitMs, &done, &error)) {
        // The driver's own time-out ends a write that could not go out with nothing written.
        return done == 1 ? Result::Ok : Result::Failed;
    }
    return error == ERROR_TIMEOUT ? Result::Failed : FailureOf(error);
}

Result InputQueued(PortHandle port, int* count)
{
    *count = 0;
    Device* device = Find(port);
    if (device == nullptr) {
        return Result::Gone;
    }
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(device->handle, &errors, &status)) {
        return FailureOf(GetLastError());
    }
    *count = static_cast<int>(status.cbInQue) + (device->ahead ? 1 : 0);
    return Result::Ok;
}

Result ReadSome(PortHandle port, void* buffer, int maxCount, int* got)
{
    *got = 0;
    Device* device = Find(port);
    if (device != nullptr && device->ahead && maxCount > 0) {
        // The byte a wait took comes first, alone: the line's state is the next call's to
        // look at, and what queued behind it is read in one go then.
        *static_cast<std::uint8_t*>(buffer) = device->aheadByte;
        device->ahead = false;
        *got = 1;
        return Result::Ok;
    }
    int queued = 0;
    if (const Result result = InputQueued(port, &queued); result != Result::Ok || queued == 0 || maxCount <= 0) {
        return result;
    }
    const DWORD want = static_cast<DWORD>(queued < maxCount ? queued : maxCount);
    ResetEvent(device->read.hEvent);
    DWORD done = 0;
    DWORD error = ERROR_SUCCESS;
    if (ReadFile(device->handle, buffer, want, nullptr, &device->read)) {
        GetOverlappedResult(device->handle, &device->read, &done, FALSE);
    } else if ((error = GetLastError()) == ERROR_IO_PENDING) {
        if (!Finish(*device, device->read, kReadWaitMs, &done, &error) && error != ERROR_TIMEOUT) {
            *got = static_cast<int>(done);
            return FailureOf(error);
        }
    } else {
        return FailureOf(error);
    }
    *got = static_cast<int>(done);
    return Result::Ok;
}

bool WaitForInput(PortHandle port, std::uint32_t ms)
{
    Device* device = Find(port);
    if (device == nullptr) {
        Sleep(ms);
        return false;
    }
    if (device->ahead) {
        return true;
    }
    // One byte, read into the head of the queue: the read completes as it arrives, at
    // once when bytes are waiting.
    ResetEvent(device->read.hEvent);
    DWORD done = 0;
    if (ReadFile(device->handle, &device->aheadByte, 1, nullptr, &device->read)) {
        GetOverlappedResult(device->handle, &device->read, &done, FALSE);
        device->ahead = done == 1;
        return true;
    }
    if (GetLastError() != ERROR_IO_PENDING) {
        // A read that cannot wait: the wait becomes a sleep, so that the caller's loop
        // does not spin; its next read meets the failure.
        Sleep(ms);
        return false;
    }
    DWORD error = ERROR_SUCCESS;
    Finish(*device, device->read, ms, &done, &error);
    device->ahead = done == 1;
    // Ended without a byte: the wait ran out, or the driver's own time-out came first
    // (ERROR_TIMEOUT under Wine, nothing read on Windows). Any other end (the line hung
    // up, the queues purged) is for the caller's next read to look at.
    return device->ahead || (error != ERROR_SUCCESS && error != ERROR_TIMEOUT);
}

void Purge(PortHandle port, bool wroteSince)
{
    Device* device = Find(port);
    if (device == nullptr) {
        return;
    }
    // Written bytes are let go first and never thrown away (the peer may not have read
    // them yet); bounded so that a stuck line cannot hold the caller. Each write has been
    // waited for on its own event, so the driver seldom holds any; when it does, one
    // sleep lasts as long as they take on the line (the system has no wait for an empty
    // output queue that works on every driver).
    Platform& platform = CurrentPlatform();
    const std::uint32_t start = platform.TickCount();
    DWORD errors = 0;
    COMSTAT status{};
    while (wroteSince && ClearCommError(device->handle, &errors, &status) && status.cbOutQue > 0) {
        const std::uint32_t waited = TicksSince(start, platform.TickCount());
        if (waited >= kDrainWaitMs) {
            break;
        }
        const double lineMs = status.cbOutQue * kBitsPerByte * 1000.0 / (device->baud > 0 ? device->baud : 9600);
        const auto wait = static_cast<std::uint32_t>(lineMs) + 1;
        platform.Sleep(wait < kDrainWaitMs - waited ? wait : kDrainWaitMs - waited);
    }
    device->ahead = false;
    PurgeComm(device->handle, PURGE_RXABORT | PURGE_RXCLEAR);
}

} // namespace molvex::tty
