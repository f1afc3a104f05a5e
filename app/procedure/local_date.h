#pragma once
// The present local date as text, in the C locale whatever the user's locale is.

#include <string>

namespace molvex {

// strftime's `format` applied to the present local time; empty when the time or the C
// locale cannot be had.
std::string LocalDateText(const char* format);

// Today's local date as the unit's calibration date field holds it ("%d-%b-%y"); empty
// when it cannot be made.
inline std::string CalibrationDateText()
{
    return LocalDateText("%d-%b-%y");
}

} // namespace molvex
