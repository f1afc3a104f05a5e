#pragma once
// The C locale for one conversion, whatever locale the program runs in (QApplication
// sets the C library's locale from the environment).

#include <clocale>
#include <locale.h>

namespace molvex::dialogkit {

// The process's C locale object, made on first use.
locale_t CLocale();

// Puts the C locale in force on this thread until it goes.
class ScopedCLocale {
public:
    ScopedCLocale();
    ~ScopedCLocale();
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    locale_t saved_;
};

} // namespace molvex::dialogkit
