#pragma once
// Whether the unit's serial number field can hold what the operator typed.

#include <string>

namespace molvex {

// Refusal message for a serial number the EE field cannot hold; empty when acceptable.
std::string SerialNumberProblem(const std::string& serial);

} // namespace molvex
