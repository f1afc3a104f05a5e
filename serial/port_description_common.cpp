#include "serial/port_description.h"

namespace molvex {

std::string DescribePort(int number)
{
    return PortDeviceLines(DescribePortDevice(number));
}

std::string PortDeviceLines(const std::optional<PortDevice>& device)
{
    if (!device) {
        return {};
    }
    std::string text = device->path;
    std::string name = device->manufacturer;
    if (!device->product.empty()) {
        name += (name.empty() ? "" : " ") + device->product;
    }
    if (!name.empty()) {
        text += "\n" + name;
    }
    if (!device->serialNumber.empty()) {
        text += "\nSerial number " + device->serialNumber;
    }
    return text;
}

} // namespace molvex
