#pragma once
// Whether the unit's serial number field can hold what the operator typed.

#include <string>

namespace molvex {

// True when the EE field can hold `serial`; else false, with the refusal message in `why`.
bool SerialNumberAccepted(const std::string& serial, std::string* why);

} // namespace molvex
