#include "serial/port_description_linux.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>

#include "serial/port_namespace.h"

namespace molvex {
namespace {

namespace fs = std::filesystem;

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
            description.busPlace = "usb " + node.filename().string();
            return;
        }
    }
}

} // namespace

std::optional<PortDevice> DescribePortDevice(int number, const std::string& sysRoot)
{
    const std::string resolved = ResolvePort(number);
    if (resolved.empty()) {
        return std::nullopt;
    }
    PortDevice description;
    description.path = DeviceBehind(resolved);
    AddSysfsDescription(description.path, sysRoot, description);
    return description;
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

} // namespace molvex
