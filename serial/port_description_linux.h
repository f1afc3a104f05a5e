#pragma once
// Port descriptions read from a sysfs tree mounted at `sysRoot` rather than /sys.

#include <optional>
#include <string>

#include "serial/port_description.h"

namespace molvex {

inline constexpr const char* kSysRoot = "/sys";

std::optional<PortDevice> DescribePortDevice(int number, const std::string& sysRoot);
std::string DescribePort(int number, const std::string& sysRoot);
std::optional<int> PortAtBusPlace(const std::string& place, const std::string& sysRoot, std::string* error);

} // namespace molvex
