#pragma once
// The machine's name as the network knows it.

#include <string>

namespace molvex::util {

// Empty when the system does not say.
std::string HostName();

} // namespace molvex::util
