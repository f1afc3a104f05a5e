#pragma once
// The C locale for one conversion, whatever locale the program runs in (QApplication
// sets the C library's locale from the environment). The locale objects are the
// system's own, in its platform file.

namespace molvex::dialogkit {

// As std::strtod and std::strtoll, but always in the C locale. Thread-safe.
double StrtodC(const char* text, char** end);
long long StrtollC(const char* text, char** end, int base);

// Puts the C locale in force on this thread until it goes.
class ScopedCLocale {
public:
    ScopedCLocale();
    ~ScopedCLocale();
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    void* saved_; // the thread's locale before, as the platform file keeps it
};

} // namespace molvex::dialogkit
