#pragma once
// What stands behind a port number, for telling one adapter from another: the device
// path and, for a USB adapter, the maker, product and serial number the system reports.

#include <optional>
#include <string>

namespace molvex {

struct PortDevice {
    std::string path;          // the device the port resolves to, after every link
    std::string manufacturer;  // USB descriptors; empty for other devices
    std::string product;
    std::string serialNumber;
};

// Nothing when no device answers to the port.
std::optional<PortDevice> DescribePortDevice(int number);

// The same as lines of text (the device path, "FTDI FT232R USB UART", "Serial number A1B2");
// empty when no device answers to the port.
std::string DescribePort(int number);
// The lines of text for a description already made; empty for none.
std::string PortDeviceLines(const std::optional<PortDevice>& device);

} // namespace molvex
