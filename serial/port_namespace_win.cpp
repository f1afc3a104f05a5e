#include "port_namespace.h"

#include <windows.h>

#include "serial/port_description.h"

// On Windows the port namespace is the system's own: COMn is the device \\.\COMn, and a
// port exists when the system knows a DOS device of that name.

namespace molvex {
namespace {

// The device object behind "COMn" (e.g. "\Device\Serial0"); empty when the system has none.
std::string DosDeviceTarget(int number)
{
    char target[1024];
    const DWORD n = QueryDosDeviceA(PortName(number).c_str(), target, sizeof target);
    return n > 0 ? std::string(target) : std::string();
}

bool InRange(int number)
{
    return number >= kFirstPortNumber && number <= kLastPortNumber;
}

} // namespace

std::string NominalPortPath(int number)
{
    // The device namespace prefix opens COM10 and above as well as COM1 to COM9.
    return InRange(number) ? "\\\\.\\" + PortName(number) : std::string();
}

std::string ResolvePort(int number)
{
    return InRange(number) && !DosDeviceTarget(number).empty() ? NominalPortPath(number) : std::string();
}

bool PortHasDevice(int number, std::string* why)
{
    if (!InRange(number)) {
        *why = "no port " + std::to_string(number) + ": ports are COM" + std::to_string(kFirstPortNumber) + " to COM" +
               std::to_string(kLastPortNumber);
        return false;
    }
    if (!ResolvePort(number).empty()) {
        return true;
    }
    *why = "no such device: the system has no " + PortName(number);
    return false;
}

// An FTDI adapter whose driver holds short replies back, once each.
std::vector<std::string> PortWarnings()
{
    std::vector<std::string> warnings;
    for (int n = kFirstPortNumber; n <= kLastPortNumber; ++n) {
        if (!ResolvePort(n).empty()) {
            if (std::string note = PortLatencyNote(n); !note.empty()) {
                warnings.push_back(std::move(note));
            }
        }
    }
    return warnings;
}

// The system announces ports coming and going itself (WM_DEVICECHANGE); no paths to watch.
std::vector<std::string> PortWatchPaths()
{
    return {};
}

// The device's friendly name, else its device object.
std::string PortLabel(int number)
{
    if (const std::optional<PortDevice> device = DescribePortDevice(number); device && !device->product.empty()) {
        return device->product;
    }
    return DosDeviceTarget(number);
}

std::string DescribePortMap()
{
    return "the system's serial ports (COMn is \\\\.\\COMn)";
}

} // namespace molvex
