#include "serial_port.h"

#include <cstring>

#include "util/platform.h"
#include "serial/port_namespace.h"
#include "serial/tty_device.h"

namespace molvex {
namespace {

// How long one byte may wait for room in the driver's queue before it counts as not written.
constexpr std::uint32_t kByteWriteWaitMs = 1000;
// Between tries of a byte the device's full queue refused.
constexpr std::uint32_t kWriteRetryMs = 10;
// A line under way comes at the line rate: before the next read, the time this many more
// bytes take on the wire, so that a read takes a few rather than a wake-up each. A line's
// end is seen up to that much later.
constexpr std::uint32_t kSettleBytes = 2;
constexpr std::uint32_t kBitsPerByte = 10;

} // namespace

CSerialPort::CSerialPort() = default;

CSerialPort::~CSerialPort()
{
    Close();
}

void CSerialPort::Trace(Platform::TraceKind kind, std::string_view text)
{
    if (m_trace) {
        CurrentPlatform().Trace(kind, text);
    }
}

bool CSerialPort::Open(std::int32_t portNumber, std::uint32_t baudRate)
{
    m_portNumber = portNumber;
    if (m_isOpen) {
        return true;
    }
    m_deviceGone.store(false, std::memory_order_release);
    m_goneDevicePath.clear();
    const std::string path = ResolvePort(portNumber);
    if (path.empty()) {
        // A device that came since the look-up leaves no cause; this open still fails.
        m_openFailure.clear();
        PortHasDevice(portNumber, &m_openFailure);
        return false;
    }
    return OpenDevice(path.c_str(), baudRate);
}

bool CSerialPort::OpenDevice(const char* path, std::uint32_t baudRate)
{
    if (m_isOpen) {
        return true;
    }
    m_deviceGone.store(false, std::memory_order_release);
    m_goneDevicePath.clear();
    if (path == nullptr || *path == '\0') {
        m_openFailure = "no device given";
        return false;
    }
    const PortHandle fd = tty::OpenExclusive(path, baudRate, m_lockFile, &m_openFailure);
    if (fd < 0) {
        return false;
    }
    m_openFailure.clear();
    m_openedDevice = tty::OpenedDevice(fd);
    if (m_openedDevice.empty()) {
        m_openedDevice = path;
    }
    m_hPort = fd;
    m_isOpen = true;
    m_settleMicros = baudRate > 0 ? kSettleBytes * kBitsPerByte * 1000000U / baudRate : 0;
    m_wroteSincePurge = true;
    Purge();
    Trace(Platform::TraceKind::Note, std::string(path) + " opened.\r\n");
    return true;
}

void CSerialPort::Close()
{
    if (!Usable()) {
        return;
    }
    tty::CloseDevice(m_hPort);
    m_lockFile.Release();
    m_rxBegin = m_rxEnd = 0;
    m_line.Clear();
    m_isOpen = false;
    m_hPort = kNoPort;
    m_portNumber = 0;
    m_openedDevice.clear();
    Trace(Platform::TraceKind::Note, "COM port closed.\r\n");
}

void CSerialPort::CloseGone()
{
    const std::string device = m_openedDevice;
    Close();
    m_goneDevicePath = device.empty() ? std::string("the port's device") : device;
    m_deviceGone.store(true, std::memory_order_release);
}

bool CSerialPort::PutByte(std::uint8_t byte)
{
    Platform& platform = CurrentPlatform();
    const std::uint32_t start = platform.TickCount();
    // Even a byte reported as not written may sit in the driver's queue.
    m_wroteSincePurge = true;
    for (;;) {
        switch (tty::WriteByte(m_hPort, byte)) {
        case tty::Result::Ok:
            return true;
        case tty::Result::Gone:
            CloseGone();
            return false;
        case tty::Result::Failed:
            return false;
        case tty::Result::Full:
            break;
        }
        if (TicksSince(start, platform.TickCount()) >= kByteWriteWaitMs) {
            return false;
        }
        platform.WaitWritable(m_hPort, kWriteRetryMs);
    }
}

bool CSerialPort::WriteByte(std::uint8_t byte)
{
    if (!Usable()) {
        return false;
    }
    PutByte(byte);
    return true;
}

std::int32_t CSerialPort::Write(const void* bytes, std::int32_t count)
{
    if (!Usable()) {
        return 0;
    }
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    // A byte that could not be written within its wait ends the text: the line is not
    // taking bytes, and trying the rest would hold the caller a second for each.
    // The count stays what it was asked, as callers expect of a write.
    for (std::int32_t i = 0; i < count && PutByte(data[i]); ++i) {
    }
    if (m_trace) {
        // The data as text: up to its first zero byte, never past the count.
        const auto* text = static_cast<const char*>(bytes);
        const std::size_t length = count > 0 ? strnlen(text, static_cast<std::size_t>(count)) : 0;
        Trace(Platform::TraceKind::Sent, std::string_view(text, length));
    }
    return count;
}

std::int32_t CSerialPort::WriteString(const char* text)
{
    return Write(text, static_cast<std::int32_t>(std::strlen(text)));
}

std::int32_t CSerialPort::BytesWaiting()
{
    if (!Usable()) {
        return 0;
    }
    int queued = 0;
    const tty::Result result = tty::InputQueued(m_hPort, &queued);
    if (result == tty::Result::Gone) {
        CloseGone();
        return 0;
    }
    return Buffered() + (result == tty::Result::Ok ? queued : 0);
}

bool CSerialPort::FillReceiveBuffer()
{
    int got = 0;
    tty::Result result = tty::ReadSome(m_hPort, m_rxBuffer.data(), static_cast<int>(m_rxBuffer.size()), &got);
    if (result == tty::Result::Ok && got == 0) {
        // Nothing came: either the queue is empty or the line hung up; only an ioctl tells.
        int queued = 0;
        result = tty::InputQueued(m_hPort, &queued);
    }
    if (result == tty::Result::Gone) {
        CloseGone();
        return false;
    }
    m_rxBegin = 0;
    m_rxEnd = static_cast<std::size_t>(got);
    return true;
}

std::int32_t CSerialPort::ReadAvailable(void* buffer, std::int32_t maxCount, std::uint32_t /*waitMs*/)
{
    // Reads return at once with what has arrived, so the wait is never needed here.
    if (!Usable() || maxCount <= 0) {
        return 0;
    }
    if (Buffered() == 0 && !FillReceiveBuffer()) {
        return 0;
    }
    const std::int32_t n = Buffered() < maxCount ? Buffered() : maxCount;
    std::memcpy(buffer, m_rxBuffer.data() + m_rxBegin, static_cast<std::size_t>(n));
    m_rxBegin += static_cast<std::size_t>(n);
    return n;
}

std::string CSerialPort::ReadLine(std::int32_t timeoutMs)
{
    Platform& platform = CurrentPlatform();
    const std::uint32_t start = platform.TickCount();
    bool arriving = false; // the last look found a byte: the rest of the line is on its way
    for (;;) {
        if (timeoutMs > 0 && Buffered() == 0) {
            // Nothing taken in yet: one wait, to the deadline, that ends as the next bytes
            // arrive (at once when some are waiting); the read after it takes all of them.
            // While a line is arriving, a short settle instead. A closed port waits its
            // time-out out.
            const std::uint32_t waited = TicksSince(start, platform.TickCount());
            if (waited > static_cast<std::uint32_t>(timeoutMs)) {
                break;
            }
            if (arriving && Usable()) {
                platform.SleepMicros(m_settleMicros);
            } else {
                platform.WaitReadable(m_hPort, static_cast<std::uint32_t>(timeoutMs) + 1U - waited);
            }
        }
        char byte = 0;
        arriving = ReadAvailable(&byte, 1, 50) == 1;
        if (arriving) {
            const LineAssembler::Step step = m_line.Take(byte, m_lfEndsLine);
            if (step == LineAssembler::Step::Ended) {
                break;
            }
            if (step == LineAssembler::Step::Skipped) {
                continue;
            }
        } else if (timeoutMs <= 0) {
            break;
        }
        if (timeoutMs > 0 && TicksSince(start, platform.TickCount()) > static_cast<std::uint32_t>(timeoutMs)) {
            break;
        }
    }
    std::string line = m_line.Finish();
    Trace(Platform::TraceKind::Received, line);
    return line;
}

void CSerialPort::Purge()
{
    if (Usable()) {
        tty::Purge(m_hPort, m_wroteSincePurge);
        m_wroteSincePurge = false;
        m_rxBegin = m_rxEnd = 0;
        m_line.Clear();
    }
}

} // namespace molvex
