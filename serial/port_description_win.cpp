#include "serial/port_description.h"

#include <windows.h>
// After windows.h: the device class GUIDs are defined here, not only declared.
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>

#include "serial/port_namespace.h"

namespace molvex {
namespace {

std::string RegistryText(HKEY key, const char* name)
{
    char value[256];
    DWORD type = 0;
    DWORD size = sizeof value - 1;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return {};
    }
    value[size] = '\0';
    return value;
}

std::string DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property)
{
    char value[256];
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyA(set, &info, property, &type, reinterpret_cast<BYTE*>(value),
                                           sizeof value - 1, nullptr) ||
        type != REG_SZ) {
        return {};
    }
    value[sizeof value - 1] = '\0';
    return value;
}

// The maker and friendly name of the present port device whose PortName is `name`.
void AddDeviceNames(const std::string& name, PortDevice& description)
{
    HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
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
        const bool match = RegistryText(key, "PortName") == name;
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
std::optional<PortDevice> DescribePortDevice(int number, const std::string& /*sysRoot*/)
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
