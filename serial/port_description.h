#pragma once
// What stands behind a port number, for telling one adapter from another: the device
// path, the driver and, for a USB adapter, the maker, product, ids, serial number and
// place on the bus the system reports.

#include <optional>
#include <string>

namespace molvex {

struct PortDevice {
    std::string path;         // the device the port resolves to, after every link
    std::string manufacturer; // USB descriptors; empty for other devices
    std::string product;
    std::string serialNumber;
    std::string driver;   // the kernel driver that serves it ("ftdi_sio", "serial8250"); empty where unknown
    std::string vendorId; // USB ids as four hexadecimal digits ("0403", "6001")
    std::string productId;
    std::string busPlace; // where it is plugged in ("usb 1-1.3"): the same socket, the same place
};

// Nothing when no device answers to the port.
std::optional<PortDevice> DescribePortDevice(int number);

// The same as lines of text (the device path, "FTDI FT232R USB UART", "Serial number A1B2",
// "Driver ftdi_sio, USB 0403:6001 at usb 1-1.3"); empty when no device answers to the port.
std::string DescribePort(int number);
// The lines of text for a description already made; empty for none.
std::string PortDeviceLines(const std::optional<PortDevice>& device);
// What the port's adapter setting costs, where the tool cannot change it: on Windows an
// FTDI adapter whose driver holds short replies back more than 2 ms (the value, what it
// costs a factory run, where an administrator sets it). Empty where nothing is to be said.
std::string PortLatencyNote(int number);

// The port whose device is the USB adapter plugged into socket `place` ("1-1.3": bus 1,
// port 1, then port 3 of the hub there), as the system names it; nothing, with why in
// `error`, when that socket holds no adapter, an adapter without a port or one with more
// than one port, or where the system does not tell sockets apart.
std::optional<int> PortAtBusPlace(const std::string& place, std::string* error);

// The same without the path, on one line ("FTDI FT232R USB UART, serial number A1B2,
// driver ftdi_sio, USB 0403:6001 at usb 1-1.3"); empty when the system says nothing more.
std::string PortDeviceSummary(const PortDevice& device);

} // namespace molvex
