#include "serial/port_description.h"

#include <windows.h>
// After windows.h: the device class GUIDs are defined here, not only declared.
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>

#include <cstdio>
#include <iterator>
#include <optional>

#include "serial/port_namespace.h"

namespace molvex {
namespace {

// The program's texts are UTF-8: a maker's or a device's name in any script stays itself.
std::string Utf8(const wchar_t* text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) {
        return {};
    }
    std::string value(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, value.data(), n, nullptr, nullptr);
    value.resize(static_cast<std::size_t>(n - 1));
    return value;
}

std::string RegistryText(HKEY key, const wchar_t* name)
{
    wchar_t value[256];
    DWORD type = 0;
    DWORD size = sizeof value - sizeof value[0];
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return {};
    }
    value[size / sizeof value[0]] = L'\0';
    return Utf8(value);
}

std::string DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property)
{
    wchar_t value[256];
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, &info, property, &type, reinterpret_cast<BYTE*>(value),
                                           sizeof value - sizeof value[0], nullptr) ||
        type != REG_SZ) {
        return {};
    }
    value[std::size(value) - 1] = L'\0';
    return Utf8(value);
}

// The maker and friendly name of the present port device whose PortName is `name`.
void AddDeviceNames(const std::string& name, PortDevice& description)
{
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) {
        return;
    }
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) {
            continue;
        }
        const bool match = RegistryText(key, L"PortName") == name;
        RegCloseKey(key);
        if (match) {
            description.manufacturer = DeviceProperty(set, info, SPDRP_MFG);
            description.product = DeviceProperty(set, info, SPDRP_FRIENDLYNAME);
            break;
        }
    }
    SetupDiDestroyDeviceInfoList(set);
}

// The FTDI driver keeps each adapter's settings under this key, one subkey per adapter
// ("VID_0403+PID_6001+A1B2C3A"), its port's in "0000\Device Parameters".
constexpr const wchar_t* kFtdiBusKey = L"SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS";
constexpr DWORD kLatencyNoteAboveMs = 2;
// Short replies a factory run waits for (identification, checks, EE chunks, write answers, read-back).
constexpr DWORD kRepliesPerRun = 70;

struct FtdiLatency {
    DWORD ms = 0;
    std::string key; // where it is set, for the administrator
};

std::optional<FtdiLatency> FtdiLatencyOf(const std::string& portName)
{
    HKEY bus = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kFtdiBusKey, 0, KEY_READ, &bus) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::optional<FtdiLatency> found;
    wchar_t id[256];
    for (DWORD i = 0; !found; ++i) {
        DWORD idLength = static_cast<DWORD>(std::size(id));
        if (RegEnumKeyExW(bus, i, id, &idLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        const std::wstring sub = std::wstring(id) + L"\\0000\\Device Parameters";
        HKEY parameters = nullptr;
        if (RegOpenKeyExW(bus, sub.c_str(), 0, KEY_READ, &parameters) != ERROR_SUCCESS) {
            continue;
        }
        DWORD latency = 0;
        DWORD type = 0;
        DWORD size = sizeof latency;
        if (RegistryText(parameters, L"PortName") == portName &&
            RegQueryValueExW(parameters, L"LatencyTimer", nullptr, &type, reinterpret_cast<BYTE*>(&latency), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD) {
            found = FtdiLatency{latency, "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\" + Utf8(id) +
                                             "\\0000\\Device Parameters"};
        }
        RegCloseKey(parameters);
    }
    RegCloseKey(bus);
    return found;
}

} // namespace

std::string PortLatencyNote(int number)
{
    const std::string name = PortName(number);
    const std::optional<FtdiLatency> latency = FtdiLatencyOf(name);
    if (!latency || latency->ms <= kLatencyNoteAboveMs) {
        return {};
    }
    const double seconds = static_cast<double>(latency->ms * kRepliesPerRun) / 1000.0;
    char cost[32];
    std::snprintf(cost, sizeof cost, "%.1f", seconds);
    return name + " is an FTDI adapter whose latency timer is " + std::to_string(latency->ms) +
           " ms: it holds every short reply back that long, about " + cost +
           " s more on a factory run; an administrator sets LatencyTimer to 1 in " + latency->key +
           " (Device Manager: the port's Properties, Port Settings, Advanced, Latency Timer) and plugs the adapter in again";
}

// Windows has no sysfs: the names come from the device manager's port class.
std::optional<PortDevice> DescribePortDevice(int number)
{
    const std::string resolved = ResolvePort(number);
    if (resolved.empty()) {
        return std::nullopt;
    }
    PortDevice description;
    description.path = resolved;
    AddDeviceNames(PortName(number), description);
    return description;
}

// Windows gives each adapter its COM number by itself, and keeps it per adapter: a slot is
// named by that.
std::optional<int> PortAtBusPlace(const std::string& place, std::string* error)
{
    if (error != nullptr) {
        *error =
            "USB socket " + place + ": sockets are told apart on Linux only; on Windows name the slot by its COM port";
    }
    return std::nullopt;
}

} // namespace molvex
