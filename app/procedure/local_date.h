#pragma once
// The present local date as text, in the C locale whatever the user's locale is.

#include <string>

namespace molvex {

// strftime's `format` applied to the present local time; empty when the time or the C
// locale cannot be had.
std::string LocalDateText(const char* format);

} // namespace molvex
