#include "serial/port_description.h"

#include <vector>

namespace molvex {
namespace {

std::string DeviceName(const PortDevice& device)
{
    std::string name = device.manufacturer;
    if (!device.product.empty()) {
        name.append(name.empty() ? "" : " ").append(device.product);
    }
    return name;
}

// Strings are built by appending piece by piece: GCC 12 at -O3 takes `"x" + std::string`
// for an overlapping copy (-Wrestrict).
// What the system says of the device besides its path and name, one item each, in
// lower case so that they join into one line.
std::vector<std::string> DescriptionItems(const PortDevice& device)
{
    std::vector<std::string> items;
    if (!device.serialNumber.empty()) {
        items.push_back(std::string("serial number ").append(device.serialNumber));
    }
    std::string place;
    if (!device.driver.empty()) {
        place = std::string("driver ").append(device.driver);
    }
    if (!device.vendorId.empty()) {
        place.append(place.empty() ? "" : ", ")
            .append("USB ")
            .append(device.vendorId)
            .append(":")
            .append(device.productId);
    }
    if (!device.busPlace.empty()) {
        place.append(place.empty() ? "" : " ").append("at ").append(device.busPlace);
    }
    if (!place.empty()) {
        items.push_back(place);
    }
    return items;
}

std::string Capitalised(std::string text)
{
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    }
    return text;
}

} // namespace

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
    if (const std::string name = DeviceName(*device); !name.empty()) {
        text.append("\n").append(name);
    }
    for (const std::string& item : DescriptionItems(*device)) {
        text.append("\n").append(Capitalised(item));
    }
    return text;
}

std::string PortDeviceSummary(const PortDevice& device)
{
    std::string text = DeviceName(device);
    for (const std::string& item : DescriptionItems(device)) {
        text.append(text.empty() ? "" : ", ").append(item);
    }
    return text;
}

} // namespace molvex
