#pragma once
// The present time as a text for records.

#include <string>

namespace molvex::util {

// The present time as UTC ISO 8601, e.g. "2026-03-05T14:07:09Z".
std::string UtcTimeText();

} // namespace molvex::util
