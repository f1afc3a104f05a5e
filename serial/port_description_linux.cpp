#include "serial/port_description_linux.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "serial/port_namespace.h"

namespace molvex {
namespace {

namespace fs = std::filesystem;

// A USB device's place on the bus as descriptions show it: this, then its sysfs name.
constexpr std::string_view kUsbPlace = "usb ";

// One line of a sysfs attribute; empty when the attribute is missing.
std::string ReadAttribute(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

// The driver of the device behind a tty node. Newer kernels put a port and a controller
// of their "serial-base" bus between a UART's tty and its hardware: the driver named is
// the hardware's, the first one above them.
std::string DriverOf(const fs::path& node)
{
    constexpr int kMostLevels = 4;
    std::error_code ec;
    fs::path device = fs::canonical(node / "device", ec);
    for (int level = 0; !ec && level < kMostLevels && device.has_relative_path(); ++level) {
        const fs::path driver = fs::read_symlink(device / "driver", ec);
        if (ec) {
            return {};
        }
        if (driver.parent_path().parent_path().filename() != "serial-base") {
            return driver.filename().string();
        }
        device = device.parent_path();
    }
    return {};
}

// The kernel's node for a character device is found by its number, whatever the
// links in front of it are called. Its driver is the one of the device it belongs to;
// a USB device is the first node above it that carries a vendor id, and its name
// there ("1-1.3": bus 1, port 1, then port 3 of the hub) is the socket it is plugged into.
void AddSysfsDescription(const std::string& device, const std::string& sysRoot, PortDevice& description)
{
    struct stat st {};
    if (stat(device.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) {
        return;
    }
    const fs::path root = fs::path(sysRoot);
    const fs::path byNumber =
        root / "dev" / "char" / (std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)));
    std::error_code ec;
    fs::path node = fs::canonical(byNumber, ec);
    if (ec) {
        return;
    }
    description.driver = DriverOf(node);
    const fs::path devices = fs::weakly_canonical(root / "devices", ec);
    for (; node.has_relative_path() && node != devices && node != node.parent_path(); node = node.parent_path()) {
        if (fs::exists(node / "idVendor", ec)) {
            description.manufacturer = ReadAttribute(node / "manufacturer");
            description.product = ReadAttribute(node / "product");
            description.serialNumber = ReadAttribute(node / "serial");
            description.vendorId = ReadAttribute(node / "idVendor");
            description.productId = ReadAttribute(node / "idProduct");
            description.busPlace = std::string(kUsbPlace) + node.filename().string();
            return;
        }
    }
}

// "1-1.3": a bus number, a dash, then port numbers joined by dots. Nothing else may
// reach a path in sysfs.
bool IsBusPlace(const std::string& place)
{
    bool digit = false;
    bool dash = false;
    for (const char c : place) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if ((c == '-' && !dash) || (c == '.' && dash)) {
            if (!digit) {
                return false;
            }
            dash = true;
            digit = false;
        } else {
            return false;
        }
    }
    return dash && digit;
}

void SetError(std::string* error, std::string text)
{
    if (error != nullptr) {
        *error = std::move(text);
    }
}

PortDevice DescribeDevice(const std::string& resolved, const std::string& sysRoot)
{
    PortDevice description;
    description.path = DeviceBehind(resolved);
    AddSysfsDescription(description.path, sysRoot, description);
    return description;
}

} // namespace

std::optional<PortDevice> DescribePortDevice(int number, const std::string& sysRoot)
{
    const std::string resolved = ResolvePort(number);
    if (resolved.empty()) {
        return std::nullopt;
    }
    return DescribeDevice(resolved, sysRoot);
}

std::optional<PortDevice> DescribePortDevice(int number)
{
    return DescribePortDevice(number, kSysRoot);
}

// Opening a port asks the driver for low latency itself (low_latency_linux.h).
std::string PortLatencyNote(int /*number*/)
{
    return {};
}

std::string DescribePort(int number, const std::string& sysRoot)
{
    return PortDeviceLines(DescribePortDevice(number, sysRoot));
}

// A port is at the socket when its description says so: the same walk up sysfs that
// names the socket in --list-ports finds it here.
std::optional<int> PortAtBusPlace(const std::string& place, const std::string& sysRoot, std::string* error)
{
    if (!IsBusPlace(place)) {
        SetError(error, "\"" + place + "\" is not a USB socket: write it as the system names it, such as 1-1.3");
        return std::nullopt;
    }
    // Asked often while a slot waits for its adapter: an empty socket costs one look.
    std::error_code ec;
    if (!fs::exists(fs::path(sysRoot) / "bus" / "usb" / "devices" / place, ec)) {
        SetError(error, "nothing is plugged into USB socket " + place);
        return std::nullopt;
    }
    const std::string wanted = std::string(kUsbPlace) + place;
    std::vector<int> found;
    for (const PortEntry& port : ListPorts()) {
        if (DescribeDevice(port.devicePath, sysRoot).busPlace == wanted) {
            found.push_back(port.number);
        }
    }
    if (found.size() == 1) {
        return found.front();
    }
    if (found.size() > 1) {
        std::string names;
        for (const int number : found) {
            names.append(names.empty() ? "" : ", ").append(PortName(number));
        }
        SetError(error, "the adapter in USB socket " + place + " has " + std::to_string(found.size()) + " ports (" +
                            names + "); name the slot by its port");
        return std::nullopt;
    }
    SetError(error, "the USB device in socket " + place + " has no COM port (" + DescribePortMap() + ")");
    return std::nullopt;
}

std::optional<int> PortAtBusPlace(const std::string& place, std::string* error)
{
    return PortAtBusPlace(place, kSysRoot, error);
}

} // namespace molvex
