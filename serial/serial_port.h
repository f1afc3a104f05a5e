#pragma once
// One serial device: opening and configuring it, byte-wise writes, reads of what has
// arrived, line reception with time-outs, purging and the debug trace.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/platform.h"
#include "util/port_handle.h"

#include "serial/line_assembler.h"
#include "serial/uucp_lock.h"

namespace molvex {

class CSerialPort {
public:
    CSerialPort();
    ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Opens COMn through the port namespace.
    bool Open(std::int32_t portNumber, std::uint32_t baudRate);
    bool OpenDevice(const char* path, std::uint32_t baudRate);
    void Close();

    // Writes never report failure. True whenever the port is open, whether or not the
    // byte was written; false only on a closed port.
    bool WriteByte(std::uint8_t byte);
    // The count asked for whenever the port is open, however many bytes went (a byte that
    // cannot go within its wait ends the text); 0 on a closed port.
    std::int32_t Write(const void* bytes, std::int32_t count);
    // Write with the text's length.
    std::int32_t WriteString(const char* text);
    std::int32_t BytesWaiting();
    // What has already arrived, at once: `waitMs` is not used, since reads never wait.
    std::int32_t ReadAvailable(void* buffer, std::int32_t maxCount, std::uint32_t waitMs);
    std::string ReadLine(std::int32_t timeoutMs);
    void Purge();

    bool IsOpen() const { return m_isOpen; }
    // Why the last Open or OpenDevice failed, for a person to read; empty after one that
    // succeeded.
    const std::string& OpenFailure() const { return m_openFailure; }
    std::int32_t PortNumber() const { return m_portNumber; }
    // The device the port opened, as the system names it; empty while closed.
    const std::string& OpenedDevice() const { return m_openedDevice; }
    // The port closed itself because its device went away (removed, or the line hung
    // up). Safe to ask from another thread than the port's user. Cleared by the next open.
    bool DeviceGone() const { return m_deviceGone.load(std::memory_order_acquire); }
    // The device the port had open when it went away; empty when it did not.
    const std::string& GoneDevicePath() const { return m_goneDevicePath; }

    bool m_lfEndsLine = false; // a line feed ends a line like a carriage return
    bool m_trace = false;      // trace lines through the debug output

protected:
    std::int32_t m_portNumber = 0;
    PortHandle m_hPort = kNoPort; // the open port (util/port_handle.h); kNoPort when closed
    bool m_isOpen = false;

private:
    // Bytes taken from the device in one read but not yet handed out: part of the
    // input queue as callers see it, so that a line costs a few system calls, not
    // several per byte.
    std::array<std::uint8_t, 512> m_rxBuffer{};
    std::size_t m_rxBegin = 0;
    std::size_t m_rxEnd = 0;
    // What ReadLine sleeps while a line is arriving: a few bytes' time at the line's rate.
    std::uint32_t m_settleMicros = 0;
    // A byte went to the device since the last purge (or the port was just opened):
    // only then can the purge have output to wait for.
    bool m_wroteSincePurge = false;
    std::string m_openFailure;
    std::string m_openedDevice;
    std::string m_goneDevicePath; // written before m_deviceGone is raised, cleared while it is down
    std::atomic<bool> m_deviceGone{false};
    // The lock file other terminal programs look for, held while the port is open.
    UucpLock m_lockFile;
    // The reply line being received; bounded, and it remembers a cut line's rest to drop.
    LineAssembler m_line;

private:
    bool Usable() const { return m_isOpen && m_hPort >= 0; }
    std::int32_t Buffered() const { return static_cast<std::int32_t>(m_rxEnd - m_rxBegin); }
    // Takes what the device has received into the receive buffer; false when the device has gone.
    bool FillReceiveBuffer();
    // The device has gone: the port closes, remembering which device it was.
    void CloseGone();
    // True when the byte was handed to the device within its wait.
    bool PutByte(std::uint8_t byte);
    void Trace(Platform::TraceKind kind, std::string_view text);
};

} // namespace molvex
