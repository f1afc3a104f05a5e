#include "serial/port_description.h"

#include <windows.h>
// After windows.h: the device class GUIDs are defined here, not only declared.
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>

#include <iterator>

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

} // namespace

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

} // namespace molvex
