#pragma once
// strtod in the C locale ("." is the decimal point) whatever locale the process runs in:
// a desktop front end sets the C library's locale from the environment. The C-locale
// object is the platform's own; each platform has its file (c_number_unix.cpp, ...).

namespace molvex {

// As std::strtod, but always in the C locale. Thread-safe.
double StrtodC(const char* text, char** end);

} // namespace molvex
